#include "capture/InPlaceCorrection.h"

#include "core/Logging.h"
#include "platform/Accessibility.h"
#include "platform/KeystrokePoster.h"

namespace qorvel {

namespace {

const QLoggingCategory &lcInsertion() { return logCategory("TextInsertion"); }

// Accessibility counts characters, not UTF-16 units.
qint64 characters(QStringView text) { return text.toUcs4().size(); }

// The UTF-16 position of `count` characters into `text`.
qsizetype unitsOf(const QString &text, qint64 count)
{
    qsizetype at = 0;
    for (qint64 seen = 0; seen < count && at < text.size(); ++seen)
        at += text.at(at).isHighSurrogate() && at + 1 < text.size() ? 2 : 1;
    return at;
}

QString joined(const QList<QString> &texts)
{
    QString all;
    for (const QString &text : texts)
        all += text;
    return all.normalized(QString::NormalizationForm_C);
}

// The keys that take the selection out, and that move the caret one character on.
const QList<SyntheticKeyEvent> backspace{{51, true}, {51, false}};
const QList<SyntheticKeyEvent> rightArrow{{124, true}, {124, false}};

} // namespace

InPlaceCorrection::InPlaceCorrection(Accessibility &accessibility, KeystrokePoster &poster, Sleeper &sleeper,
                                     UptimeClock &clock)
    : m_accessibility(accessibility), m_poster(poster), m_sleeper(sleeper), m_clock(clock)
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

std::shared_ptr<const InPlaceField> InPlaceCorrection::locate(const AXElement &focus, const QString &copied,
                                                              bool selectionOnly)
{
    std::optional<AXFieldText> shown = focus.isNull() ? std::nullopt : m_accessibility.fieldText(focus);
    if (!shown || shown->pieces.isEmpty()) {
        qCInfo(lcInsertion) << "The rich field cannot be read through accessibility: its rich content will be pasted";
        return nullptr;
    }
    if (!FieldTextAlignment::align(piecesOf(*shown), copied, selectionOnly)) {
        qCInfo(lcInsertion) << "The rich field's accessible text does not read as the copy: its rich content will be "
                               "pasted";
        return nullptr;
    }
    auto field = std::make_shared<InPlaceField>();
    field->method = shown->document ? InPlaceField::Method::accessibility : InPlaceField::Method::typing;
    field->origin = focus;
    field->shown = std::move(*shown);
    field->selectionOnly = selectionOnly;
    return field;
}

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
            || a.element.isNull() != b.element.isNull() || (selectionOnly && a.selected != b.selected))
            return false;
        if (!a.element.isNull() && !accessibility.isSameElement(a.element, b.element))
            return false;
    }
    return true;
}

} // namespace

QCoro::Task<InPlaceCorrection::Outcome> InPlaceCorrection::apply(std::shared_ptr<const InPlaceField> field,
                                                                 QString copied, QString corrected,
                                                                 quint64 userKeyPresses,
                                                                 std::function<bool()> focusHere, CancelToken token,
                                                                 QStringList *selected)
{
    const QList<FieldTextPiece> pieces = piecesOf(field->shown);
    const auto alignment = FieldTextAlignment::align(pieces, copied, field->selectionOnly);
    const auto edits = alignment ? alignment->edits(corrected) : std::nullopt;
    if (!edits) {
        qCInfo(lcInsertion) << "A change cannot be made where it stands in the rich field";
        co_return Outcome::cannotPlace;
    }
    const std::optional<AXFieldText> now = m_accessibility.fieldText(field->origin);
    if (!now || !sameField(m_accessibility, *now, field->shown, field->selectionOnly)) {
        qCInfo(lcInsertion) << "Correction cancelled because the rich field changed";
        co_return Outcome::fieldChanged;
    }

    int made = 0;
    for (const FieldTextEdit &edit : *edits) {
        if (token.isCancelled())
            co_return made == 0 ? Outcome::notSent : Outcome::unconfirmed;
        const AXTextPiece &piece = field->shown.pieces.at(edit.piece);
        const QString original = piece.text.mid(edit.from, edit.to - edit.from);
        const AXTextRange range{piece.offset + characters(QStringView(piece.text).left(edit.from)),
                                characters(original)};
        const std::optional<qint64> length = m_accessibility.characterCount(piece.element);
        // Read once more right before the change: another program may have changed the field since.
        if (!length || m_accessibility.textEquals(piece.element, range, original) != true) {
            qCInfo(lcInsertion) << "Correction stopped because the rich field changed under it";
            co_return made == 0 ? Outcome::fieldChanged : Outcome::unconfirmed;
        }
        if (selected)
            selected->append(original);
        // Plain statements, not a conditional around an await: GCC 12 gets those wrong.
        const bool spaceAfter = edit.to < piece.text.size() && piece.text.at(edit.to).isSpace();
        bool done = false;
        if (field->method == InPlaceField::Method::accessibility)
            done = m_poster.userKeyPresses() == userKeyPresses
                && m_accessibility.replaceText(piece.element, range, edit.with);
        else
            done = co_await type(piece.element, range, edit.with, spaceAfter, userKeyPresses, focusHere, token);
        if (!done) {
            qCInfo(lcInsertion) << "A change of the rich field could not be made";
            // A change begun and not finished has changed the field all the same.
            const bool untouched = m_accessibility.characterCount(piece.element) == length
                                && m_accessibility.textEquals(piece.element, range, original) == true;
            co_return made == 0 && untouched ? Outcome::notSent : Outcome::unconfirmed;
        }
        ++made;
        // The application takes typed keys in its own time: the next selection must not overtake them.
        const bool showing = co_await shows(piece.element, AXTextRange{range.location, characters(edit.with)},
                                            edit.with, *length - range.length + characters(edit.with), token);
        if (!showing) {
            qCInfo(lcInsertion) << "A change of the rich field did not show in time";
            co_return Outcome::unconfirmed;
        }
    }

    placeCaretAfter(*field, pieces, *edits);
    const QString expected = joined(FieldTextAlignment::applied(pieces, *edits));
    for (const double start = m_clock.now();;) {
        if (const auto after = m_accessibility.fieldText(field->origin)) {
            QList<QString> texts;
            for (const AXTextPiece &piece : after->pieces)
                texts.append(piece.text);
            if (joined(texts) == expected)
                co_return Outcome::applied;
        }
        if (m_clock.now() - start >= settleBound)
            break;
        const bool slept = co_await m_sleeper.sleepUnlessCancelled(poll, token);
        if (!slept)
            break;
    }
    qCInfo(lcInsertion) << "Correction not confirmed: the rich field does not read as corrected";
    co_return Outcome::unconfirmed;
}

QCoro::Task<bool> InPlaceCorrection::type(AXElement element, AXTextRange range, QString with, bool spaceAfter,
                                          quint64 userKeyPresses, std::function<bool()> focusHere,
                                          CancelToken token)
{
    // Asked right before each key, after every wait: the user may have clicked elsewhere meanwhile.
    const auto post = [&](const QList<SyntheticKeyEvent> &keys) {
        return focusHere() && m_poster.postUnlessUserTyped(keys, userKeyPresses);
    };
    const auto typed = [&](const QString &text) {
        return text.isEmpty() || (focusHere() && m_poster.typeText(text, userKeyPresses));
    };
    if (!spaceAfter) {
        // Typed over the selected characters, as the user would.
        if (!co_await select(element, range, token))
            co_return false;
        co_return with.isEmpty() ? post(backspace) : typed(with);
    }
    // Before a space, a browser turns that space into a non-breaking one when the characters right
    // before it are taken out (Firefox does, at the end of a bold word or a link): the new text goes
    // in after the old first, with the caret brought there from inside the word so that it takes the
    // word's formatting, and then the old text is taken out, no longer beside the space.
    const AXTextRange end{range.location + range.length, 0};
    if (!co_await select(element, AXTextRange{end.location - 1, 0}, token) || !post(rightArrow))
        co_return false;
    if (!co_await selected(element, end, token) || !typed(with))
        co_return false;
    if (!co_await shows(element, AXTextRange{end.location, characters(with)}, with, std::nullopt, token))
        co_return false;

    if (!co_await select(element, range, token))
        co_return false;
    co_return post(backspace);
}

QCoro::Task<bool> InPlaceCorrection::shows(AXElement element, AXTextRange range, QString text,
                                           std::optional<qint64> length, CancelToken token)
{
    for (const double start = m_clock.now();;) {
        if ((!length || m_accessibility.characterCount(element) == *length)
            && m_accessibility.textEquals(element, range, text) == true)
            co_return true;
        if (m_clock.now() - start >= settleBound)
            co_return false;
        const bool slept = co_await m_sleeper.sleepUnlessCancelled(poll, token);
        if (!slept)
            co_return false;
    }
}

QCoro::Task<bool> InPlaceCorrection::select(AXElement element, AXTextRange range, CancelToken token)
{
    // A browser on a busy machine may drop a selection asked for right after another: asked again.
    for (int attempt = 0; attempt < selectionAttempts; ++attempt) {
        if (!m_accessibility.selectText(element, range))
            co_return false;
        const bool done = co_await selected(element, range, token);
        if (done || token.isCancelled())
            co_return done;
    }
    co_return false;
}

QCoro::Task<bool> InPlaceCorrection::selected(AXElement element, AXTextRange range, CancelToken token)
{
    for (const double start = m_clock.now();;) {
        if (m_accessibility.selectedTextRange(element) == range)
            co_return true;
        if (m_clock.now() - start >= selectionWait)
            co_return false;
        const bool slept = co_await m_sleeper.sleepUnlessCancelled(poll, token);
        if (!slept)
            co_return false;
    }
}

void InPlaceCorrection::placeCaretAfter(const InPlaceField &field, const QList<FieldTextPiece> &pieces,
                                        const QList<FieldTextEdit> &edits)
{
    // Where the copied text ended, as a paste leaves the caret: the end of the selection, or of the
    // field's last editable piece.
    int last = -1;
    qsizetype end = 0;
    for (int p = int(pieces.size()) - 1; p >= 0 && last < 0; --p) {
        const FieldTextPiece &piece = pieces.at(p);
        if (field.selectionOnly ? bool(piece.selected) : piece.editable && !field.shown.pieces.at(p).element.isNull()) {
            last = p;
            end = field.selectionOnly ? piece.selected->second : piece.text.size();
        }
    }
    if (last < 0)
        return;
    qsizetype shift = 0;
    for (const FieldTextEdit &edit : edits)
        if (edit.piece == last && edit.to <= end)
            shift += edit.with.size() - (edit.to - edit.from);
    const QString text = FieldTextAlignment::applied(pieces, edits).at(last);
    const AXTextPiece &piece = field.shown.pieces.at(last);
    m_accessibility.selectText(piece.element,
                               AXTextRange{piece.offset + characters(QStringView(text).left(end + shift)), 0});
}

} // namespace qorvel
