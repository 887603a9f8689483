#include "capture/PasteLandingCheck.h"

#include "core/Logging.h"

namespace qorvel {

namespace {
const QLoggingCategory &lcInsertion() { return logCategory("TextInsertion"); }
} // namespace

PasteLandingCheck::PasteLandingCheck(Accessibility &accessibility, Sleeper &sleeper)
    : m_accessibility(accessibility), m_sleeper(sleeper)
{
}

std::optional<PasteLandingCheck::Field> PasteLandingCheck::note(qint32 processIdentifier, bool wholeField,
                                                                const QString &copied)
{
    const AccessibilityInspection inspecting(m_accessibility);
    const AXElement application = m_accessibility.applicationElement(processIdentifier);
    if (application.isNull())
        return std::nullopt;
    const auto focused = m_accessibility.elementAttribute(application, QStringLiteral("AXFocusedUIElement"));
    if (!focused || focused->isNull()
        || m_accessibility.stringAttribute(*focused, QStringLiteral("AXSubrole")) == QLatin1String("AXSecureTextField"))
        return std::nullopt;
    // Offsets count characters, not UTF-16 units.
    const qint64 copiedLength = copied.toUcs4().size();
    Field field{*focused, std::nullopt, std::nullopt};
    if (wholeField) {
        if (m_accessibility.characterCount(*focused) != copiedLength)
            return std::nullopt;
        field.readsAsCopied = m_accessibility.textEquals(*focused, std::nullopt, copied) == true;
        return field;
    }
    // A rich web field gives its selection as the object of the paragraph that holds it.
    if (m_accessibility.textHoldsObjects(*focused) != false)
        return std::nullopt;
    field.selection = m_accessibility.selectedTextRange(*focused);
    field.length = m_accessibility.characterCount(*focused);
    // Without both, a paste that went beside the selection would look like one that replaced it.
    if (!field.selection || field.selection->length == 0 || !field.length)
        return std::nullopt;
    field.readsAsCopied = m_accessibility.textEquals(*focused, field.selection, copied) == true;
    return field;
}

bool PasteLandingCheck::stillHolds(const Field &field, const QString &copied)
{
    if (!field.readsAsCopied)
        return true;
    // A change elsewhere in the field moves the text the selection's offsets point at.
    if (field.selection) {
        const auto length = m_accessibility.characterCount(field.element);
        if (length && length != field.length)
            return false;
    }
    return m_accessibility.textEquals(field.element, field.selection, copied) != false;
}

std::optional<bool> PasteLandingCheck::holds(const Field &field, const QString &corrected, qint64 correctedLength)
{
    if (!field.selection)
        return m_accessibility.textEquals(field.element, std::nullopt, corrected);
    const auto length = m_accessibility.characterCount(field.element);
    if (!length)
        return std::nullopt;
    if (*length != *field.length - field.selection->length + correctedLength)
        return false;
    return m_accessibility.textEquals(field.element, AXTextRange{field.selection->location, correctedLength}, corrected);
}

bool PasteLandingCheck::removeReplacedText(const Field &field, const QString &original, const QString &corrected)
{
    const qint64 originalLength = original.toUcs4().size();
    const qint64 correctedLength = corrected.toUcs4().size();
    const qint64 at = field.selection ? field.selection->location : 0;
    if (field.selection
        && (field.selection->length != originalLength
            || m_accessibility.characterCount(field.element) != *field.length + correctedLength))
        return false;
    // Whole field: the field is the pair; selection: the pair stands where the selection was.
    auto holdsPair = [&](const QString &pair) {
        return m_accessibility.textEquals(
                   field.element,
                   field.selection ? std::optional(AXTextRange{at, originalLength + correctedLength}) : std::nullopt,
                   pair)
            == true;
    };
    std::optional<AXTextRange> leftover;
    if (holdsPair(original + corrected))
        leftover = AXTextRange{at, originalLength};
    else if (holdsPair(corrected + original))
        leftover = AXTextRange{at + correctedLength, originalLength};
    if (!leftover || !m_accessibility.deleteText(field.element, *leftover))
        return false;
    return holds(field, corrected, correctedLength) == true;
}

PasteLandingCheck::PutBack PasteLandingCheck::putBack(const Field &field, const QString &original, const QString &pasted)
{
    if (!field.readsAsCopied)
        return PutBack::changedOtherwise;
    if (stillHolds(field, original))
        return PutBack::unchanged;
    const qint64 originalLength = original.toUcs4().size();
    const qint64 pastedLength = pasted.toUcs4().size();
    const qint64 at = field.selection ? field.selection->location : 0;
    const auto length = m_accessibility.characterCount(field.element);
    if (!length)
        return PutBack::changedOtherwise;
    // In the place of the original (a selection's, or the whole field's), or beside it.
    std::optional<AXTextRange> inserted;
    const qint64 expectedLength = (field.length ? *field.length : originalLength) - originalLength;
    if (*length == expectedLength + pastedLength
        && m_accessibility.textEquals(field.element, AXTextRange{at, pastedLength}, pasted) == true) {
        inserted = AXTextRange{at, pastedLength};
    } else if (*length == expectedLength + originalLength + pastedLength) {
        const AXTextRange pair{at, originalLength + pastedLength};
        if (m_accessibility.textEquals(field.element, pair, original + pasted) == true)
            inserted = AXTextRange{at + originalLength, pastedLength};
        else if (m_accessibility.textEquals(field.element, pair, pasted + original) == true)
            inserted = AXTextRange{at, pastedLength};
        if (inserted && !m_accessibility.deleteText(field.element, *inserted))
            return PutBack::changedOtherwise;
        return stillHolds(field, original) ? PutBack::putBack : PutBack::changedOtherwise;
    }
    if (!inserted || !m_accessibility.replaceText(field.element, *inserted, original))
        return PutBack::changedOtherwise;
    return stillHolds(field, original) ? PutBack::putBack : PutBack::changedOtherwise;
}

QCoro::Task<void> PasteLandingCheck::putBackMissedPaste(std::weak_ptr<PasteLandingCheck> check, Field field,
                                                        QString original, QString usersText, bool mayBeUsers,
                                                        std::shared_ptr<MissedPaste> missed)
{
    if (mayBeUsers)
        ++missed->usersPastes;
    // The application applies what it fetched in its own time.
    for (double waited = 0; !missed->settled; waited += missedPasteSettlePoll) {
        const std::shared_ptr<PasteLandingCheck> self = check.lock();
        if (!self)
            break;
        PutBack outcome = PutBack::unchanged;
        if (missed->usersPastes > 0)
            outcome = self->stillHolds(field, original) ? PutBack::unchanged : PutBack::changedOtherwise;
        else
            outcome = self->putBack(field, original, usersText);
        if (outcome == PutBack::putBack)
            qCInfo(lcInsertion) << "A late paste put the user's clipboard where the correction was owed; the field "
                                   "was put back as it was";
        else if (outcome == PutBack::changedOtherwise && missed->usersPastes > 0)
            qCInfo(lcInsertion) << "The field changed after a paste that may be the user's own; it is left as it is";
        if (outcome != PutBack::unchanged) {
            missed->settled = true;
            break;
        }
        if (waited >= missedPasteSettleBound)
            break;
        Sleeper &sleeper = self->m_sleeper;
        co_await sleeper.sleepUnlessCancelled(missedPasteSettlePoll, CancelToken());
    }
    if (mayBeUsers)
        --missed->usersPastes;
}

QCoro::Task<bool> PasteLandingCheck::landed(Field field, QString corrected, bool fetched, CancelToken token)
{
    // Offsets count characters, not UTF-16 units.
    const qint64 correctedLength = corrected.toUcs4().size();
    for (double waited = 0;; waited += settlePoll) {
        const std::optional<bool> holding = holds(field, corrected, correctedLength);
        if (holding ? *holding : fetched)
            co_return true;
        if (waited >= settleBound || token.isCancelled())
            co_return false;
        co_await m_sleeper.sleepUnlessCancelled(settlePoll, token);
    }
}

} // namespace qorvel
