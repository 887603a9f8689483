#include "capture/InPlaceCorrection.h"

#include "capture/CorrectionPaste.h"
#include "capture/FieldCharacters.h"
#include "core/Logging.h"
#include "platform/Accessibility.h"

namespace qorvel {

namespace {

const QLoggingCategory &lcInsertion() { return logCategory("TextInsertion"); }

using namespace FieldCharacters;

// A selection the field holds and cannot tell reaches from its caret as far as the copy: before it or
// after it, whichever reads as the copy. Left untold where both do (or neither).
std::optional<AXFieldText> withSelectionAtCaret(const AXFieldText &shown, const QString &copied)
{
    std::optional<AXFieldText> found;
    for (qsizetype i = 0; i < shown.pieces.size(); ++i) {
        const AXTextPiece &piece = shown.pieces.at(i);
        if (!piece.untoldSelectionCaret)
            continue;
        const qsizetype caret = unitsOf(piece.text, *piece.untoldSelectionCaret);
        for (const qsizetype from : {caret - copied.size(), caret}) {
            const qsizetype to = from + copied.size();
            if (copied.isEmpty() || from < 0 || to > piece.text.size()
                || (from > 0 && piece.text.at(from).isLowSurrogate())
                || (to < piece.text.size() && piece.text.at(to).isLowSurrogate()))
                continue;
            AXFieldText candidate = shown;
            candidate.pieces[i].selected
                = AXTextRange{count(QStringView(piece.text).left(from)), count(QStringView(piece.text).sliced(from, copied.size()))};
            if (!FieldTextAlignment::align(InPlaceCorrection::piecesOf(candidate), copied, true))
                continue;
            if (found)
                return std::nullopt;
            found = std::move(candidate);
        }
    }
    return found;
}

} // namespace

InPlaceCorrection::InPlaceCorrection(Accessibility &accessibility, CorrectionPaste &paster, Sleeper &sleeper,
                                     UptimeClock &clock)
    : m_accessibility(accessibility), m_paster(paster), m_sleeper(sleeper), m_clock(clock)
{
}

QList<FieldTextPiece> InPlaceCorrection::piecesOf(const AXFieldText &shown)
{
    QList<FieldTextPiece> pieces;
    for (const AXTextPiece &piece : shown.pieces) {
        FieldTextPiece converted{piece.text, piece.editable, std::nullopt};
        if (piece.selected && piece.selected->length > 0) {
            const qsizetype from = unitsOf(piece.text, piece.selected->location);
            converted.selected = std::pair(from, from + unitsOf(piece.text.mid(from), piece.selected->length));
        }
        pieces.append(converted);
    }
    return pieces;
}

AXElement InPlaceCorrection::focusedElement(qint32 processIdentifier)
{
    const AXElement application = m_accessibility.applicationElement(processIdentifier);
    if (application.isNull())
        return {};
    return m_accessibility.elementAttribute(application, QStringLiteral("AXFocusedUIElement")).value_or(AXElement());
}

bool InPlaceCorrection::isScriptEditor(const AXFieldText &shown)
{
    // The editors web applications are built on take a paste themselves, into their own model, with
    // the formatting where it lands.
    static const QStringList editorClasses{QStringLiteral("ql-editor"), QStringLiteral("ProseMirror"),
                                           QStringLiteral("ck-editor__editable"), QStringLiteral("ck-content"),
                                           QStringLiteral("mce-content-body"), QStringLiteral("trix-content"),
                                           QStringLiteral("public-DraftEditor-content")};
    return shown.declaredTextbox || shown.domTagName == QLatin1String("trix-editor")
        || std::any_of(shown.domClassList.cbegin(), shown.domClassList.cend(),
                       [](const QString &name) { return editorClasses.contains(name); });
}

bool InPlaceCorrection::editsMarkup(const AXFieldText &shown)
{
    return shown.domClassList.contains(QStringLiteral("mce-content-body"));
}

QCoro::Task<std::shared_ptr<const InPlaceField>> InPlaceCorrection::locate(AXElement focus, QString copied,
                                                                           bool selectionOnly)
{
    // A browser tells accessibility of a change of its page some time after the page made it: Firefox
    // on a busy machine still shows an editor's content as it was before what was just put in it (an
    // empty paragraph), where the copy already has it. A field that reads as nothing, or not as the
    // copy, is read again for a moment; a word processor's document shows only the paragraphs on
    // screen, for good.
    std::optional<AXFieldText> shown;
    bool aligned = false;
    for (const double start = m_clock.now(); !focus.isNull();) {
        shown = co_await m_accessibility.fieldText(focus);
        if (!shown)
            break;
        aligned = !shown->pieces.isEmpty() && FieldTextAlignment::align(piecesOf(*shown), copied, selectionOnly);
        if (!aligned && selectionOnly) {
            if (std::optional<AXFieldText> told = withSelectionAtCaret(*shown, copied)) {
                shown = std::move(told);
                aligned = true;
            }
        }
        if (aligned || (shown->document && !shown->pieces.isEmpty()) || m_clock.now() - start >= fieldReadWait)
            break;
        co_await m_sleeper.sleep(fieldReadPoll);
    }
    if (!shown || shown->pieces.isEmpty()) {
        qCInfo(lcInsertion) << "The rich field cannot be read through accessibility";
        co_return std::shared_ptr<const InPlaceField>();
    }
    if (!aligned) {
        qCInfo(lcInsertion) << "The rich field's accessible text does not read as the copy";
        co_return std::shared_ptr<const InPlaceField>();
    }
    auto field = std::make_shared<InPlaceField>();
    field->scriptEditor = isScriptEditor(*shown);
    field->editsMarkup = editsMarkup(*shown);
    field->selectionSync = field->scriptEditor ? scriptEditorSelectionSync : 0.0;
    field->origin = focus;
    // Where the copy's keys left the focus (a word processor tells its document has it) is the field's.
    field->focusAfterCopy = m_accessibility.lastFocusedElement().value_or(AXElement());
    field->shown = std::move(*shown);
    field->selectionOnly = selectionOnly;
    co_return field;
}

QCoro::Task<std::optional<bool>> InPlaceCorrection::fieldReads(AXElement focus, QString text, bool whole)
{
    std::optional<AXFieldText> shown;
    if (!focus.isNull())
        shown = co_await m_accessibility.fieldText(focus);
    if (!shown || shown->pieces.isEmpty())
        co_return std::nullopt;
    if (whole)
        co_return FieldTextAlignment::align(piecesOf(*shown), text, false).has_value();
    QList<QString> texts;
    for (const AXTextPiece &piece : shown->pieces)
        texts.append(piece.text);
    co_return words(joined(texts)).contains(words(text));
}

bool InPlaceCorrection::sameWords(const QString &a, const QString &b) { return words(a) == words(b); }

namespace {

// The field reads as it did: the same pieces of the same elements, and the same selection where the
// copy was the selection.
bool sameField(Accessibility &accessibility, const AXFieldText &now, const AXFieldText &then, bool selectionOnly)
{
    if (now.pieces.size() != then.pieces.size())
        return false;
    for (qsizetype i = 0; i < now.pieces.size(); ++i) {
        const AXTextPiece &a = now.pieces.at(i);
        const AXTextPiece &b = then.pieces.at(i);
        if (a.text != b.text || a.offset != b.offset || a.editable != b.editable
            || a.element.isNull() != b.element.isNull())
            return false;
        // A selection told from its caret reads again as the same untold selection at that caret.
        const bool untoldAlike = !a.selected && a.untoldSelectionCaret && a.untoldSelectionCaret == b.untoldSelectionCaret;
        if (selectionOnly && a.selected != b.selected && !untoldAlike)
            return false;
        if (!a.element.isNull() && !accessibility.isSameElement(a.element, b.element))
            return false;
    }
    return true;
}

} // namespace

QCoro::Task<InPlaceOutcome> InPlaceCorrection::apply(std::shared_ptr<const InPlaceField> field, QString copied,
                                                     QString corrected, UserGuard guard, CopyRound copy,
                                                     QStringList *selected)
{
    const QList<FieldTextPiece> pieces = piecesOf(field->shown);
    const auto alignment = FieldTextAlignment::align(pieces, copied, field->selectionOnly);
    const auto edits = alignment ? alignment->edits(corrected) : std::nullopt;
    if (!edits) {
        qCInfo(lcInsertion) << "A change cannot be made where it stands in the rich field";
        co_return InPlaceOutcome{InPlaceStop::cannotPlace, 0, 0};
    }
    const int changes = int(edits->size());
    if (changes > maximumChanges) {
        qCInfo(lcInsertion).nospace() << "The rich field has too many changes to make one by one; changes=" << changes;
        co_return InPlaceOutcome{InPlaceStop::tooManyChanges, 0, changes};
    }
    const std::optional<AXFieldText> now = co_await m_accessibility.fieldText(field->origin);
    if (!now || !sameField(m_accessibility, *now, field->shown, field->selectionOnly)) {
        qCInfo(lcInsertion) << "Correction cancelled because the rich field changed";
        co_return InPlaceOutcome{InPlaceStop::fieldChanged, 0, changes};
    }
    InPlaceRound round({m_accessibility, m_paster, m_sleeper, m_clock}, *field, std::move(guard), std::move(copy),
                       selected);
    co_return co_await round.run(pieces, *edits);
}

} // namespace qorvel
