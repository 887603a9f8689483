#include "capture/InPlaceCorrection.h"

#include "capture/CorrectionPaste.h"
#include "core/Logging.h"
#include "platform/Accessibility.h"
#include "platform/KeystrokePoster.h"

#include <QTextBoundaryFinder>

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

// The text's letters, digits and signs, without spaces, line breaks or zero-width marks.
QString words(const QString &text)
{
    QString kept;
    for (const QChar c : text.normalized(QString::NormalizationForm_C))
        if (!c.isSpace() && c != QChar(0xFEFF) && c != QChar(0x200B) && c != QChar(0xFFFC) && c != QChar(0xAD))
            kept += c;
    return kept;
}

// Without the zero-width marks an editor keeps in its text (a caret's place, an object's).
QString withoutMarks(QString text)
{
    return text.remove(QChar(0xFEFF)).remove(QChar(0x200B));
}

// The grapheme of `text` that starts at `at`, or that ends there.
QString graphemeFrom(const QString &text, qsizetype at)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    graphemes.setPosition(at);
    const qsizetype end = graphemes.toNextBoundary();
    return end > at ? text.mid(at, end - at) : QString();
}

QString graphemeUpTo(const QString &text, qsizetype at)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    graphemes.setPosition(at);
    const qsizetype start = graphemes.toPreviousBoundary();
    return start >= 0 && start < at ? text.mid(start, at - start) : QString();
}

InPlaceCorrection::Step stepOf(InPlaceCorrection::Shown shown)
{
    switch (shown) {
    case InPlaceCorrection::Shown::yes:
        return InPlaceCorrection::Step::made;
    case InPlaceCorrection::Shown::elementGone:
        return InPlaceCorrection::Step::stale;
    case InPlaceCorrection::Shown::no:
        break;
    }
    return InPlaceCorrection::Step::unconfirmed;
}

bool hasRightToLeft(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.direction() == QChar::DirR || c.direction() == QChar::DirAL;
    });
}

bool guardHolds(const InPlaceCorrection::UserGuard &guard)
{
    return guard.poster->userKeyPresses() == guard.keyPresses
        && guard.poster->userPointerPresses() == guard.pointerPresses
        && (!guard.applicationFocused || guard.applicationFocused());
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
    return shown.domTagName == QLatin1String("trix-editor")
        || std::any_of(shown.domClassList.cbegin(), shown.domClassList.cend(),
                       [](const QString &name) { return editorClasses.contains(name); });
}

bool InPlaceCorrection::editsMarkup(const AXFieldText &shown)
{
    return shown.domClassList.contains(QStringLiteral("mce-content-body"));
}

QCoro::Task<std::shared_ptr<const InPlaceField>> InPlaceCorrection::locate(AXElement focus, QString copied,
                                                                           bool selectionOnly, bool browserEditing)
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
    field->method = browserEditing && !field->scriptEditor ? InPlaceField::Method::typing : InPlaceField::Method::paste;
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
            || a.element.isNull() != b.element.isNull() || (selectionOnly && a.selected != b.selected))
            return false;
        if (!a.element.isNull() && !accessibility.isSameElement(a.element, b.element))
            return false;
    }
    return true;
}

} // namespace

bool InPlaceCorrection::focusInField(const InPlaceField &field)
{
    const std::optional<AXElement> focus = m_accessibility.lastFocusedElement();
    if (!focus || focus->isNull() || m_accessibility.isSameElement(*focus, field.origin)
        || (!field.focusAfterCopy.isNull() && m_accessibility.isSameElement(*focus, field.focusAfterCopy)))
        return true;
    return std::any_of(field.shown.pieces.cbegin(), field.shown.pieces.cend(), [&](const AXTextPiece &piece) {
        return !piece.element.isNull() && m_accessibility.isSameElement(*focus, piece.element);
    });
}

QCoro::Task<InPlaceCorrection::Outcome> InPlaceCorrection::apply(std::shared_ptr<const InPlaceField> field,
                                                                 QString copied, QString corrected, UserGuard guard,
                                                                 CopyRound copy, QStringList *selected)
{
    const QList<FieldTextPiece> pieces = piecesOf(field->shown);
    const auto alignment = FieldTextAlignment::align(pieces, copied, field->selectionOnly);
    const auto edits = alignment ? alignment->edits(corrected) : std::nullopt;
    if (!edits) {
        qCInfo(lcInsertion) << "A change cannot be made where it stands in the rich field";
        co_return Outcome::cannotPlace;
    }
    if (edits->size() > maximumChanges) {
        qCInfo(lcInsertion).nospace() << "The rich field has too many changes to make one by one; changes="
                                      << edits->size();
        co_return Outcome::tooManyChanges;
    }
    const std::optional<AXFieldText> now = co_await m_accessibility.fieldText(field->origin);
    if (!now || !sameField(m_accessibility, *now, field->shown, field->selectionOnly)) {
        qCInfo(lcInsertion) << "Correction cancelled because the rich field changed";
        co_return Outcome::fieldChanged;
    }

    // The pieces as they stand now: an editor that renders its content afresh after a change (Trix)
    // shows the same text through new objects, found again by reading the field once more.
    InPlaceField live = *field;
    QList<QString> texts;
    for (const AXTextPiece &piece : live.shown.pieces)
        texts.append(piece.text);
    const auto rebind = [this, &live, &texts]() -> QCoro::Task<bool> {
        const std::optional<AXFieldText> now = co_await m_accessibility.fieldText(live.origin);
        if (!now || now->pieces.size() != texts.size())
            co_return false;
        for (qsizetype i = 0; i < texts.size(); ++i)
            if (now->pieces.at(i).text.normalized(QString::NormalizationForm_C)
                != texts.at(i).normalized(QString::NormalizationForm_C))
                co_return false;
        live.shown.pieces = now->pieces;
        co_return true;
    };
    const std::function<bool()> stillOurs = [this, &guard, &live] { return guardHolds(guard) && focusInField(live); };
    // The field reads as the texts expected now, but for the zero-width marks editors keep and a space
    // beside a change turned non-breaking (put back right after).
    const std::function<QCoro::Task<bool>()> fieldShows = [this, &live, &texts]() -> QCoro::Task<bool> {
        const std::optional<AXFieldText> now = co_await m_accessibility.fieldText(live.origin);
        if (!now)
            co_return false;
        QList<QString> shown;
        for (const AXTextPiece &piece : now->pieces)
            shown.append(piece.text);
        co_return withoutMarks(joined(shown)).replace(QChar(0x00A0), u' ')
            == withoutMarks(joined(texts)).replace(QChar(0x00A0), u' ');
    };
    int made = 0;
    for (const FieldTextEdit &edit : *edits) {
        if (copy.token.isCancelled())
            co_return made == 0 ? Outcome::refused : Outcome::unconfirmed;
        if (!stillOurs()) {
            qCInfo(lcInsertion) << "Correction stopped: the user typed, clicked or moved the focus";
            co_return made == 0 ? Outcome::userActedFirst : Outcome::userActedMidway;
        }
        const QString &shownText = field->shown.pieces.at(edit.piece).text;
        const QString original = shownText.mid(edit.from, edit.to - edit.from);
        const auto rangeIn = [&](const AXTextPiece &piece) {
            return AXTextRange{piece.offset + characters(QStringView(shownText).left(edit.from)), characters(original)};
        };
        // Read once more right before the change: another program may have changed the field since.
        qint64 length = 0;
        std::optional<bool> unchanged = co_await m_accessibility.textReads(live.shown.pieces.at(edit.piece).element,
                                                                          rangeIn(live.shown.pieces.at(edit.piece)),
                                                                          original, std::nullopt, &length);
        if (!unchanged) {
            const bool found = co_await rebind();
            if (found)
                unchanged = co_await m_accessibility.textReads(live.shown.pieces.at(edit.piece).element,
                                                               rangeIn(live.shown.pieces.at(edit.piece)), original,
                                                               std::nullopt, &length);
        }
        if (unchanged != true) {
            qCInfo(lcInsertion) << "Correction stopped because the rich field changed under it";
            co_return made == 0 ? Outcome::fieldChanged : Outcome::unconfirmed;
        }
        const AXElement element = live.shown.pieces.at(edit.piece).element;
        const AXTextRange range = rangeIn(live.shown.pieces.at(edit.piece));
        if (selected)
            selected->append(original);
        // Before a space, a selection asked through accessibility may end past the end of a formatted
        // run (Firefox tells some runs, an underline, as no object of their own), and a browser's own
        // editing then turns that space into a non-breaking one, or an editor of the page's markup
        // puts the paste after the run: the selection is made with the keys from inside the run
        // instead (left to right text; the arrows go the other way in right-to-left text). An editor
        // with a model of its own, and a word processor, take the selection as asked.
        const bool byKeys = (!live.scriptEditor || live.editsMarkup) && !live.shown.document && edit.to < shownText.size()
                         && shownText.at(edit.to).isSpace() && !hasRightToLeft(shownText);
        texts[edit.piece].replace(edit.from, edit.to - edit.from, edit.with);
        // The characters beside the change, where they stand once it is made: in its own element, or
        // in the piece before or after it.
        QList<Neighbour> neighbours;
        const QList<AXTextPiece> &now = live.shown.pieces;
        const auto beside = [&texts](const AXElement &in, qint64 at, qsizetype piece, qsizetype index, bool after) {
            const QString &run = texts.at(piece);
            Neighbour neighbour{in, at, run.at(index), {}, 0, run.contains(QChar(0x00A0))};
            const QString beyond = after ? graphemeFrom(run, index + 1) : graphemeUpTo(run, index);
            if (!beyond.isEmpty() && !beyond.front().isSpace() && withoutMarks(beyond) == beyond) {
                neighbour.beyond = beyond;
                neighbour.beyondAt = after ? at + 1 : at - characters(beyond);
            }
            return neighbour;
        };
        const auto editableAt = [&now](qsizetype piece) {
            return piece >= 0 && piece < now.size() && !now.at(piece).element.isNull() && now.at(piece).editable;
        };
        const qsizetype changedEnd = edit.from + edit.with.size();
        if (edit.from > 0)
            neighbours.append(beside(element, range.location - 1, edit.piece, edit.from - 1, false));
        else if (editableAt(edit.piece - 1) && !texts.at(edit.piece - 1).isEmpty())
            neighbours.append(beside(now.at(edit.piece - 1).element,
                                     now.at(edit.piece - 1).offset + characters(texts.at(edit.piece - 1)) - 1,
                                     edit.piece - 1, texts.at(edit.piece - 1).size() - 1, false));
        if (changedEnd < texts.at(edit.piece).size())
            neighbours.append(beside(element, range.location + characters(edit.with), edit.piece, changedEnd, true));
        else if (editableAt(edit.piece + 1) && !texts.at(edit.piece + 1).isEmpty())
            neighbours.append(beside(now.at(edit.piece + 1).element, now.at(edit.piece + 1).offset, edit.piece + 1, 0, true));
        Step step = co_await change(live, element, range, original, edit.with, length, stillOurs, fieldShows, copy,
                                    *guard.poster, guard.keyPresses, byKeys);
        if (step == Step::stale) {
            const bool found = co_await rebind();
            step = found ? Step::made : Step::unconfirmed;
        } else if (step == Step::made) {
            step = co_await keepSpaces(live, neighbours, stillOurs, fieldShows, copy, *guard.poster, guard.keyPresses);
        }
        // A change that did not show as sent while the user typed or clicked: theirs may be beside it.
        if ((step == Step::unconfirmed || step == Step::stale) && !stillOurs()) {
            qCInfo(lcInsertion) << "Correction stopped: the user typed, clicked or moved the focus during a change";
            co_return Outcome::userActedMidway;
        }
        switch (step) {
        case Step::made:
            ++made;
            continue;
        case Step::userActed:
            qCInfo(lcInsertion) << "Correction stopped: the user typed, clicked or moved the focus";
            co_return made == 0 ? Outcome::userActedFirst : Outcome::userActedMidway;
        case Step::refused:
            qCInfo(lcInsertion) << "The application refused a change of the rich field";
            co_return made == 0 ? Outcome::refused : Outcome::unconfirmed;
        case Step::unconfirmed:
        case Step::stale:
            qCInfo(lcInsertion) << "A change of the rich field did not show in time";
            co_return Outcome::unconfirmed;
        }
    }

    co_await placeCaretAfter(live, pieces, *edits);
    const QString expected = joined(FieldTextAlignment::applied(pieces, *edits));
    for (const double start = m_clock.now();;) {
        const std::optional<AXFieldText> after = co_await m_accessibility.fieldText(field->origin);
        if (after) {
            QList<QString> texts;
            for (const AXTextPiece &piece : after->pieces)
                texts.append(piece.text);
            if (withoutMarks(joined(texts)) == withoutMarks(expected))
                co_return Outcome::applied;
        }
        if (m_clock.now() - start >= settleBound)
            break;
        const bool slept = co_await m_sleeper.sleepUnlessCancelled(poll * 5, copy.token);
        if (!slept)
            break;
    }
    qCInfo(lcInsertion) << "Correction not confirmed: the rich field does not read as corrected";
    co_return Outcome::unconfirmed;
}

QCoro::Task<InPlaceCorrection::Step> InPlaceCorrection::change(const InPlaceField &field, AXElement element,
                                                               AXTextRange range, QString original, QString with,
                                                               qint64 length, const std::function<bool()> &stillOurs,
                                                               const std::function<QCoro::Task<bool>()> &fieldShows,
                                                               CopyRound copy, KeystrokePoster &poster,
                                                               quint64 keyPresses, bool byKeys)
{
    const qint64 newLength = length - range.length + characters(with);
    const AXTextRange changed{range.location, characters(with)};
    if (field.method == InPlaceField::Method::typing) {
        const bool selectedNow = co_await select(element, range, copy.token);
        if (!selectedNow)
            co_return Step::refused;
        // A selection asked for in a browser takes the focus back to the field: asked again whether the
        // user clicked meanwhile, before any key. The keys go in one injection: nothing of the user's
        // lands between them.
        if (!stillOurs())
            co_return Step::userActed;
        const bool typed = with.isEmpty()
                               ? poster.postUnlessUserTyped({{51, true}, {51, false}}, keyPresses)
                               : poster.typeText(with, keyPresses);
        if (!typed)
            co_return stillOurs() ? Step::refused : Step::userActed;
        const Shown showing = co_await shows(element, changed, with, newLength, fieldShows, copy.token);
        co_return stepOf(showing);
    }
    // A manager that keeps the selections in step may paste its copy of our selection instead of our
    // part (the field then reads as before): the part goes once more.
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool selectedNow = false;
        if (byKeys)
            selectedNow = co_await selectByKeys(element, range, original, poster, keyPresses, stillOurs, copy.token);
        else
            selectedNow = co_await select(element, range, copy.token);
        if (!selectedNow)
            co_return stillOurs() ? Step::refused : Step::userActed;
        // A selection asked for in a browser takes the focus back to the field: asked again whether the
        // user clicked meanwhile, before any key.
        if (!stillOurs())
            co_return Step::userActed;
        const PasteOutcome pasted = co_await m_paster.pastePart(with, copy, keyPresses, stillOurs);
        if (pasted == PasteOutcome::notSent)
            co_return stillOurs() ? Step::refused : Step::userActed;
        const Shown showing = co_await shows(element, changed, with, newLength, fieldShows, copy.token);
        if (showing != Shown::no)
            co_return stepOf(showing);
        if (pasted != PasteOutcome::taken)
            co_return Step::unconfirmed;
        const std::optional<bool> asBefore = co_await m_accessibility.textReads(element, range, original, length);
        if (asBefore != true)
            co_return Step::unconfirmed;
    }
    co_return Step::unconfirmed;
}

QCoro::Task<InPlaceCorrection::Step> InPlaceCorrection::keepSpaces(const InPlaceField &field,
                                                                   QList<Neighbour> neighbours,
                                                                   const std::function<bool()> &stillOurs,
                                                                   const std::function<QCoro::Task<bool>()> &fieldShows,
                                                                   CopyRound copy, KeystrokePoster &poster,
                                                                   quint64 keyPresses)
{
    // A browser's or an editor's own editing may turn a space beside a change at the edge of a
    // formatted run into a non-breaking one: put back as it was, one more change of one character,
    // typed (an editor's paste would make a lone space non-breaking again).
    for (const Neighbour &neighbour : neighbours) {
        if (neighbour.was != u' ' || neighbour.at < 0 || neighbour.element.isNull())
            continue;
        qint64 length = 0;
        const std::optional<bool> turned = co_await m_accessibility.textReads(
            neighbour.element, AXTextRange{neighbour.at, 1}, QStringLiteral("\u00A0"), std::nullopt, &length);
        if (turned != true)
            continue;
        if (field.editsMarkup) {
            // Chromium's deletion makes the space after a run's end non-breaking whenever that run's
            // last characters are replaced, and a space typed over it lands in the run. The editor
            // turns such a space back itself when a key is typed in its run: the character beyond it is
            // typed over itself, which leaves every word as it was. Where there is none, or the run
            // holds a non-breaking space of the user's (which the editor would turn too), it stays.
            if (neighbour.beyond.isEmpty() || neighbour.runHasOtherNbsp) {
                qCInfo(lcInsertion) << "A space beside a change became non-breaking and cannot be put back";
                continue;
            }
            qCInfo(lcInsertion) << "A space beside a change became non-breaking; the editor puts it back";
            const AXTextRange beyond{neighbour.beyondAt, characters(neighbour.beyond)};
            const bool selectedNow = co_await select(neighbour.element, beyond, copy.token);
            if (!selectedNow || !stillOurs())
                co_return stillOurs() ? Step::unconfirmed : Step::userActed;
            if (!poster.typeText(neighbour.beyond, keyPresses))
                co_return stillOurs() ? Step::unconfirmed : Step::userActed;
            const Shown showing = co_await shows(neighbour.element, AXTextRange{neighbour.at, 1}, QStringLiteral(" "),
                                                 length, fieldShows, copy.token);
            if (showing == Shown::no)
                co_return Step::unconfirmed;
            continue;
        }
        qCInfo(lcInsertion) << "A space beside a change became non-breaking; it is put back";
        InPlaceField typed = field;
        typed.method = InPlaceField::Method::typing;
        const Step step = co_await change(typed, neighbour.element, AXTextRange{neighbour.at, 1}, QStringLiteral("\u00A0"),
                                          QStringLiteral(" "), length, stillOurs, fieldShows, copy, poster, keyPresses,
                                          false);
        if (step != Step::made)
            co_return step == Step::userActed ? step : Step::unconfirmed;
    }
    co_return Step::made;
}

QCoro::Task<InPlaceCorrection::Shown> InPlaceCorrection::shows(AXElement element, AXTextRange range, QString text,
                                                               qint64 length,
                                                               const std::function<QCoro::Task<bool>()> &fieldShows,
                                                               CancelToken token)
{
    double lookedAtField = m_clock.now();
    for (const double start = m_clock.now();;) {
        qint64 count = 0;
        const std::optional<bool> reads = co_await m_accessibility.textReads(element, range, text, length, &count);
        if (reads == true)
            co_return Shown::yes;
        // An element emptied of all its text has left the field: the editor rendered it afresh.
        if (!reads || (count == 0 && length > 0))
            co_return Shown::elementGone;
        // An editor may keep a zero-width mark of its caret beside the change (TinyMCE does): the
        // field as a whole, marks aside, tells then.
        if (m_clock.now() - lookedAtField >= fieldLookInterval) {
            const bool asExpected = co_await fieldShows();
            if (asExpected)
                co_return Shown::yes;
            lookedAtField = m_clock.now();
        }
        if (m_clock.now() - start >= settleBound)
            co_return Shown::no;
        const bool slept = co_await m_sleeper.sleepUnlessCancelled(poll, token);
        if (!slept)
            co_return Shown::no;
    }
}

QCoro::Task<bool> InPlaceCorrection::selectByKeys(AXElement element, AXTextRange range, QString original,
                                                  KeystrokePoster &poster, quint64 keyPresses,
                                                  const std::function<bool()> &stillOurs, CancelToken token)
{
    const bool caret = co_await select(element, AXTextRange{range.location, 0}, token);
    if (!caret || !stillOurs())
        co_return false;
    QList<SyntheticKeyEvent> keys{{ModifierKey::shift, true}};
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, QString(original).remove(QChar(0xFEFF)));
    while (graphemes.toNextBoundary() > 0)
        keys << SyntheticKeyEvent{124, true} << SyntheticKeyEvent{124, false};
    keys << SyntheticKeyEvent{ModifierKey::shift, false};
    if (!poster.postUnlessUserTyped(keys, keyPresses))
        co_return false;
    // Keys are sent once: their selection has the time a selection asked for has in all.
    const bool selected = co_await reported(element, range, selectionWait * ((1 << selectionAttempts) - 1), token);
    co_return selected;
}

QCoro::Task<bool> InPlaceCorrection::reported(AXElement element, AXTextRange range, double wait, CancelToken token)
{
    for (const double start = m_clock.now();;) {
        const std::optional<AXTextRange> now = co_await m_accessibility.textSelection(element);
        if (now == range)
            co_return true;
        if (m_clock.now() - start >= wait)
            co_return false;
        const bool slept = co_await m_sleeper.sleepUnlessCancelled(poll, token);
        if (!slept || token.isCancelled())
            co_return false;
    }
}

QCoro::Task<bool> InPlaceCorrection::select(AXElement element, AXTextRange range, CancelToken token)
{
    // A browser may drop a selection asked for right after a paste (Firefox does), and a busy one take
    // long to show it: asked again soon, then after ever longer waits.
    double wait = selectionWait;
    for (int attempt = 0; attempt < selectionAttempts; ++attempt, wait *= 2) {
        const bool asked = co_await m_accessibility.selectText(element, range);
        if (!asked)
            co_return false;
        const bool selected = co_await reported(element, range, wait, token);
        if (selected || token.isCancelled())
            co_return selected;
    }
    co_return false;
}

QCoro::Task<void> InPlaceCorrection::placeCaretAfter(const InPlaceField &field, const QList<FieldTextPiece> &pieces,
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
        co_return;
    qsizetype shift = 0;
    for (const FieldTextEdit &edit : edits)
        if (edit.piece == last && edit.to <= end)
            shift += edit.with.size() - (edit.to - edit.from);
    const QString text = FieldTextAlignment::applied(pieces, edits).at(last);
    const AXTextPiece &piece = field.shown.pieces.at(last);
    co_await m_accessibility.selectText(piece.element,
                                        AXTextRange{piece.offset + characters(QStringView(text).left(end + shift)), 0});
}

} // namespace qorvel
