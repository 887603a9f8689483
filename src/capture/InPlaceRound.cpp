#include "capture/InPlaceRound.h"

#include "capture/CorrectionPaste.h"
#include "capture/FieldCharacters.h"
#include "capture/PasteboardCopySession.h"
#include "core/Logging.h"
#include "platform/KeystrokePoster.h"

#include <algorithm>

namespace qorvel {

namespace {

const QLoggingCategory &lcInsertion() { return logCategory("TextInsertion"); }

using namespace FieldCharacters;

} // namespace

UserGuard UserGuard::from(KeystrokePoster &poster, std::function<bool()> applicationFocused)
{
    const UserPresses now = poster.userPresses();
    return {&poster, now.keys, now.pointer, std::move(applicationFocused)};
}

bool UserGuard::userActed() const
{
    return poster->userPresses() != UserPresses{keyPresses, pointerPresses} || poster->userKeyHeld();
}

InPlaceRound::InPlaceRound(Tools tools, InPlaceField field, UserGuard guard, CopyRound copy, QStringList *selected)
    : t(tools), m_live(std::move(field)), m_guard(std::move(guard)), m_copy(std::move(copy)), m_selected(selected)
{
    for (const AXTextPiece &piece : m_live.shown.pieces)
        m_texts.append(piece.text);
}

bool InPlaceRound::focusInField() const
{
    Accessibility &ax = t.accessibility;
    const std::optional<AXElement> focus = ax.lastFocusedElement();
    if (!focus || focus->isNull() || ax.isSameElement(*focus, m_live.origin)
        || (!m_live.focusAfterCopy.isNull() && ax.isSameElement(*focus, m_live.focusAfterCopy)))
        return true;
    return std::any_of(m_live.shown.pieces.cbegin(), m_live.shown.pieces.cend(), [&](const AXTextPiece &piece) {
        return !piece.element.isNull() && ax.isSameElement(*focus, piece.element);
    });
}

bool InPlaceRound::stillOurs() const
{
    return !m_guard.userActed() && (!m_guard.applicationFocused || m_guard.applicationFocused()) && focusInField();
}

InPlaceOutcome InPlaceRound::stopped(Step step) const
{
    switch (step) {
    case Step::made:
        break;
    case Step::refused:
        return {InPlaceStop::refused, m_made, m_changes};
    case Step::userActed:
    case Step::madeThenUser:
        return {InPlaceStop::user, m_made, m_changes};
    case Step::layout:
        return {InPlaceStop::layout, m_made, m_changes};
    case Step::takenBack:
        return {InPlaceStop::takenBack, m_made, m_changes};
    case Step::unconfirmed:
        return {InPlaceStop::unconfirmed, m_made, m_changes};
    case Step::fieldChanged:
        return {InPlaceStop::fieldChanged, m_made, m_changes};
    case Step::cancelled:
        return {InPlaceStop::cancelled, m_made, m_changes};
    }
    return {InPlaceStop::none, m_made, m_changes};
}

QCoro::Task<InPlaceOutcome> InPlaceRound::run(QList<FieldTextPiece> pieces, QList<FieldTextEdit> edits)
{
    m_changes = int(edits.size());
    // The copy's keys moved the editor's selection a moment ago, as a change of ours does.
    m_lastChangeAt = t.clock.now();
    for (const FieldTextEdit &edit : edits) {
        const Step step = co_await make(edit);
        if (step == Step::made || step == Step::madeThenUser)
            ++m_made;
        if (step != Step::made)
            co_return stopped(step);
    }
    // The caret goes where a paste would have left it, unless the user has taken the field back.
    if (stillOurs())
        co_await placeCaretAfter(pieces, edits);
    const QString expected = joined(FieldTextAlignment::applied(pieces, edits));
    if (co_await confirmed(expected))
        co_return InPlaceOutcome{InPlaceStop::none, m_made, m_changes};
    qCInfo(lcInsertion) << "Correction not confirmed: the rich field does not read as corrected";
    co_return InPlaceOutcome{InPlaceStop::unconfirmed, m_made, m_changes};
}

QCoro::Task<bool> InPlaceRound::confirmed(const QString &expected)
{
    const QString wanted = spacesAlike(withoutMarks(expected));
    for (const double start = t.clock.now();;) {
        const std::optional<AXFieldText> after = co_await t.accessibility.fieldText(m_live.origin);
        if (after) {
            QList<QString> texts;
            for (const AXTextPiece &piece : after->pieces)
                texts.append(piece.text);
            if (spacesAlike(withoutMarks(joined(texts))) == wanted)
                co_return true;
        }
        if (t.clock.now() - start >= settleBound || m_guard.userActed())
            co_return false;
        const bool slept = co_await t.sleeper.sleepUnlessCancelled(poll * 5, m_copy.token);
        if (!slept)
            co_return false;
    }
}

QCoro::Task<bool> InPlaceRound::rebind()
{
    const std::optional<AXFieldText> now = co_await t.accessibility.fieldText(m_live.origin);
    if (!now || now->pieces.size() != m_texts.size())
        co_return false;
    for (qsizetype i = 0; i < m_texts.size(); ++i)
        if (now->pieces.at(i).text.normalized(QString::NormalizationForm_C)
            != m_texts.at(i).normalized(QString::NormalizationForm_C))
            co_return false;
    m_live.shown.pieces = now->pieces;
    co_return true;
}

QCoro::Task<std::optional<QString>> InPlaceRound::fieldNow()
{
    const std::optional<AXFieldText> now = co_await t.accessibility.fieldText(m_live.origin);
    if (!now)
        co_return std::nullopt;
    QList<QString> shown;
    for (const AXTextPiece &piece : now->pieces)
        shown.append(piece.text);
    co_return spacesAlike(withoutMarks(joined(shown)));
}

QCoro::Task<InPlaceRound::Step> InPlaceRound::make(const FieldTextEdit &edit)
{
    if (m_copy.token.isCancelled() || m_copy.ending.isCancelled())
        co_return Step::cancelled;
    if (!stillOurs()) {
        qCInfo(lcInsertion) << "Correction stopped: the user typed, clicked or moved the focus";
        co_return Step::userActed;
    }
    // Copies: a field rendered afresh is read again below, over the pieces.
    const QString shownText = m_live.shown.pieces.at(edit.piece).text;
    Change c;
    c.piece = edit.piece;
    c.from = edit.from;
    c.original = shownText.mid(edit.from, edit.to - edit.from);
    c.with = edit.with;
    c.element = m_live.shown.pieces.at(edit.piece).element;
    c.range = AXTextRange{m_live.shown.pieces.at(edit.piece).offset + count(QStringView(shownText).left(edit.from)),
                          count(c.original)};
    // The formatting the changed characters must keep: theirs, where they are one run. (Chromium counts
    // a run's ends short past an astral character: none is checked after one.) (A word processor
    // recording changes shows the text put in with the marks of a tracked change.)
    const bool astralBefore = std::any_of(shownText.cbegin(), shownText.cbegin() + edit.to,
                                          [](QChar ch) { return ch.isHighSurrogate(); });
    const bool looksAtRuns = c.range.length > 0 && !edit.with.isEmpty() && !astralBefore
                          && m_live.shown.recordsChanges != true;
    // The runs at and after the change are asked together with the reading below: each answer is a
    // round trip to a busy application, and none depends on another.
    using RunTask = QCoro::Task<std::optional<AXTextRun>>;
    std::optional<RunTask> runAt, runAfter;
    const auto askRuns = [&] {
        if (!looksAtRuns)
            return;
        runAt.emplace(t.accessibility.textRun(c.element, c.range.location));
        if (edit.to < shownText.size())
            runAfter.emplace(t.accessibility.textRun(c.element, c.range.location + c.range.length));
    };
    askRuns();
    // Read once more right before the change: another program may have changed the field since.
    std::optional<bool> unchanged
        = co_await t.accessibility.textReads(c.element, c.range, c.original, std::nullopt, &c.length);
    // An element that reads otherwise, or not at all, where the field as a whole still reads as expected:
    // the editor rendered it afresh (Chromium may show an old element with other text a while).
    if (unchanged != true && co_await rebind()) {
        c.element = m_live.shown.pieces.at(edit.piece).element;
        c.range.location = m_live.shown.pieces.at(edit.piece).offset + count(QStringView(shownText).left(edit.from));
        askRuns();
        unchanged = co_await t.accessibility.textReads(c.element, c.range, c.original, std::nullopt, &c.length);
    }
    if (unchanged != true) {
        qCInfo(lcInsertion) << "Correction stopped because the rich field changed under it";
        co_return Step::fieldChanged;
    }
    c.before = m_texts;
    if (m_selected)
        m_selected->append(c.original);
    // Whether the run goes on past the change: the selection's end then stands inside it.
    bool runGoesOn = false;
    if (runAt) {
        // Plain statements, not one conditional of two awaits: GCC 12 frees that temporary too early.
        const std::optional<AXTextRun> run = co_await *runAt;
        std::optional<AXTextRun> next;
        if (runAfter)
            next = co_await *runAfter;
        const qint64 end = c.range.location + c.range.length;
        if (run && run->range.location <= c.range.location && run->range.location + run->range.length >= end) {
            c.formatting = run;
            runGoesOn = run->range.location + run->range.length > end;
            // A run may end at a word for what is no formatting (Firefox ends one at a spelling mark).
            if (!runGoesOn && next)
                runGoesOn = next->range.location == end && next->formatting == run->formatting;
        }
    }
    // Before a space, a selection asked through accessibility may end past the end of a formatted
    // run (Firefox tells some runs, an underline, as no object of their own), and a browser's own
    // editing then turns that space into a non-breaking one, or an editor of the page's markup
    // puts the paste after the run: the selection is made with the keys from inside the run
    // instead (left to right text; the arrows go the other way in right-to-left text). Where the run
    // goes on past the space, the end stands inside it as asked. An editor with a model of its own,
    // and a word processor, take the selection as asked.
    c.byKeys = (!m_live.scriptEditor || m_live.editsMarkup) && !m_live.shown.document && edit.to < shownText.size()
            && shownText.at(edit.to).isSpace() && !hasRightToLeft(shownText) && !runGoesOn;
    m_texts[edit.piece].replace(edit.from, edit.to - edit.from, edit.with);
    const QList<Neighbour> neighbours = neighboursOf(edit, c);
    Step step = co_await change(c);
    if (step == Step::made)
        step = co_await keepSpaces(neighbours);
    co_return step;
}

QCoro::Task<InPlaceRound::Step> InPlaceRound::change(Change c)
{
    const qint64 newLength = c.length - c.range.length + count(c.with);
    const AXTextRange changed{c.range.location, count(c.with)};
    Reading after{c.element, changed, c.with, newLength, m_texts};
    Reading previous{c.element, c.range, c.original, c.length, c.before};
    Pasteboard &pasteboard = m_copy.session->pasteboard();
    bool fetched = true;
    Shown shown = Shown::no;
    // A manager that keeps the selections in step may take the clipboard with its copy of our selection
    // before the application fetched our part (it pasted that: the field reads as before, or otherwise
    // where the copy was of an earlier selection, which the application's undo takes back), or while it
    // pasted ours (a browser then drops the paste): the part goes once more, once the manager has
    // copied the selection asked again. Nothing of ours is ever pasted twice.
    bool managerCopies = false;
    for (int attempt = 0;; ++attempt) {
        const bool mayGoAgain = attempt + 1 < managerAttempts;
        // Such an editor takes a selection that follows its last one closely only some time later (Slate
        // handles them once a tenth of a second): ours is asked for once that time has passed since our
        // last change, the caret meanwhile where that change left it.
        if (m_live.selectionSync > 0 && m_lastChangeAt) {
            const double left = *m_lastChangeAt + m_live.selectionSync - t.clock.now();
            if (left > 0 && !co_await waitUnlessUserActs(left))
                co_return m_copy.token.isCancelled() ? Step::cancelled : Step::userActed;
        }
        const qint64 beforeSelection = pasteboard.changeCount();
        const bool selectedNow = c.byKeys ? co_await selectByKeys(c) : co_await select(c.element, c.range);
        if (!stillOurs())
            co_return Step::userActed;
        if (!selectedNow)
            co_return Step::refused;
        // An editor that keeps its own model takes the selection in a handler of the page's, which a busy
        // page runs after it has shown the selection (a key's handling comes first): given the time the
        // page took to show it.
        if (m_live.selectionSync > 0 && !co_await waitUnlessUserActs(std::clamp(m_selectionLatency, selectionTakeWait,
                                                                                   maximumSelectionTakeWait)))
            co_return m_copy.token.isCancelled() ? Step::cancelled : Step::userActed;
        if (managerCopies && !co_await awaitManagersCopy(beforeSelection))
            co_return m_copy.token.isCancelled() ? Step::cancelled : Step::userActed;
        // Pasted, never typed: a paste is one input event and one step of the application's undo, where
        // typed keys would show the page (its input listeners, its saves, its undo) every half-made word.
        const std::function<bool()> ours = [this] { return stillOurs(); };
        const PasteOutcome pasted = co_await t.paster.pastePart(c.with, m_copy, m_guard.keyPresses, ours);
        fetched = pasted == PasteOutcome::taken;
        if (pasted == PasteOutcome::notSent) {
            if (!stillOurs())
                co_return Step::userActed;
            if (!t.paster.keys().resolvesCommands())
                co_return Step::layout;
            co_return Step::refused;
        }
        // Where the application pasted another program's content, its undo takes back exactly that step
        // (the editor may render the field afresh for it), and the change goes once more.
        bool othersPaste = false;
        if (pasted == PasteOutcome::displaced && mayGoAgain) {
            // It pastes that content instead, maybe a moment later: once it shows a caret asked after
            // the key (it handles the key first), the field tells what it pasted. As before: a copy of
            // our selection, or nothing. A page that shows neither is waited for below.
            const bool answered = co_await pageAnswers(c);
            if (!stillOurs())
                co_return Step::userActed;
            const std::optional<QString> now = co_await fieldNow();
            const bool asBefore = now == spacesAlike(withoutMarks(joined(c.before)));
            if (now && answered && asBefore) {
                qCInfo(lcInsertion) << "Another program pasted over a change of ours; the change goes once more";
                managerCopies = true;
                continue;
            }
            othersPaste = now && !asBefore;
        }
        const double start = t.clock.now();
        if (!othersPaste) {
            shown = co_await awaits(after, previous, fetched, mayGoAgain, start);
            othersPaste = pasted == PasteOutcome::displaced && shown == Shown::otherwise && mayGoAgain;
        }
        if (othersPaste) {
            if (!co_await takeBack(c))
                co_return Step::unconfirmed;
            if (!co_await rebind())
                co_return Step::unconfirmed;
            c.element = m_live.shown.pieces.at(c.piece).element;
            after.element = c.element;
            previous.element = c.element;
            m_texts = after.field;
            qCInfo(lcInsertion) << "Another program's paste in place of a change of ours was taken back; the "
                                   "change goes once more";
            managerCopies = true;
            continue;
        }
        if (shown != Shown::dropped)
            break;
        // Only a page that runs, and still shows nothing of the paste it took before our caret, dropped it.
        if (co_await pageAnswers(c)
            && co_await t.accessibility.textReads(c.element, c.range, c.original, c.length) == true) {
            qCInfo(lcInsertion) << "The application dropped a change of ours when another program took the "
                                   "clipboard; the change goes once more";
            managerCopies = true;
            continue;
        }
        if (!stillOurs())
            co_return Step::userActed;
        shown = co_await awaits(after, previous, fetched, false, start);
        break;
    }
    if (shown != Shown::no)
        m_lastChangeAt = t.clock.now();
    switch (shown) {
    case Shown::yes:
        if (!co_await keptFormatting(c, changed))
            co_return co_await takeBack(c) ? Step::takenBack : Step::unconfirmed;
        co_return Step::made;
    case Shown::elementGone:
        // The editor rendered its content afresh: found again, reading as expected.
        co_return co_await rebind() ? Step::made : Step::unconfirmed;
    case Shown::userActed: {
        // The user acted while the change was under way: made, where its characters read as sent (beside
        // the user's own), as the application shows them within a moment; nothing more is sent.
        for (const double start = t.clock.now();;) {
            const std::optional<bool> reads = co_await t.accessibility.textReads(c.element, changed, c.with, std::nullopt);
            if (reads == true)
                co_return Step::madeThenUser;
            if (!reads || !fetched || t.clock.now() - start >= inFlightAfterUser
                || !co_await t.sleeper.sleepUnlessCancelled(poll, m_copy.token))
                co_return Step::userActed;
        }
    }
    case Shown::otherwise:
        co_return co_await takeBack(c) ? Step::takenBack : Step::unconfirmed;
    case Shown::no:
    case Shown::dropped:
        break;
    }
    qCInfo(lcInsertion) << (fetched ? "A change of the rich field did not show in time"
                                    : "A change of the rich field was not fetched in time");
    co_return Step::unconfirmed;
}

QCoro::Task<bool> InPlaceRound::waitUnlessUserActs(double seconds)
{
    // Slept in short steps: the user's key ends the wait at once.
    for (const double until = t.clock.now() + seconds; t.clock.now() < until;) {
        if (!stillOurs())
            co_return false;
        if (!co_await t.sleeper.sleepUnlessCancelled(std::min(0.01, until - t.clock.now()), m_copy.token))
            co_return false;
    }
    co_return stillOurs();
}

QCoro::Task<bool> InPlaceRound::keptFormatting(const Change &c, AXTextRange changed)
{
    if (!c.formatting)
        co_return true;
    const std::optional<AXTextRun> run = co_await t.accessibility.textRun(c.element, changed.location);
    if (!run)
        co_return true;
    // A browser's own editing may put the pasted characters in an element of their own beside the one
    // they replaced, with the same look (Chromium writes `<em>t</em><i>he</i>`): the element no longer
    // holds them, and its run tells of the characters it kept.
    if (run->range.location > changed.location || run->range.location + run->range.length <= changed.location)
        co_return co_await keptFormattingInField(c);
    const bool whole = run->range.location <= changed.location
                    && run->range.location + run->range.length >= changed.location + changed.length;
    if (whole && run->formatting == c.formatting->formatting)
        co_return true;
    qCInfo(lcInsertion).nospace() << "A change of the rich field did not keep the formatting of the characters it "
                                     "replaced; before=" << c.formatting->formatting << " after=" << run->formatting
                                  << " whole=" << whole;
    co_return false;
}

QCoro::Task<bool> InPlaceRound::keptFormattingInField(const Change &c)
{
    const std::optional<AXFieldText> now = co_await t.accessibility.fieldText(m_live.origin);
    QList<QString> texts;
    if (now)
        for (const AXTextPiece &piece : now->pieces)
            texts.append(piece.text);
    // Where the field reads otherwise than its pieces as changed, no character can be told apart.
    if (!now || spacesAlike(joined(texts)) != spacesAlike(joined(m_texts))) {
        qCInfo(lcInsertion) << "The formatting of a change could not be looked at where the field shows it";
        co_return true;
    }
    qsizetype start = c.from;
    for (int p = 0; p < c.piece; ++p)
        start += m_texts.at(p).size();
    const qsizetype end = start + c.with.size();
    qsizetype pieceStart = 0;
    for (const AXTextPiece &piece : now->pieces) {
        const qsizetype from = std::max(start, pieceStart);
        const qsizetype to = std::min(end, pieceStart + piece.text.size());
        if (from < to) {
            const QStringView text(piece.text);
            const AXTextRange held{piece.offset + count(text.left(from - pieceStart)),
                                   count(text.mid(from - pieceStart, to - from))};
            std::optional<AXTextRun> run;
            if (!piece.element.isNull())
                run = co_await t.accessibility.textRun(piece.element, held.location);
            const bool whole = run && run->range.location <= held.location
                            && run->range.location + run->range.length >= held.location + held.length;
            if (!whole || run->formatting != c.formatting->formatting) {
                qCInfo(lcInsertion) << "A change of the rich field, in an element of its own, did not keep the "
                                       "formatting of the characters it replaced";
                co_return false;
            }
        }
        pieceStart += piece.text.size();
    }
    co_return true;
}

QCoro::Task<bool> InPlaceRound::takeBack(const Change &c)
{
    // The application's own undo takes back exactly what it made of our step, and nothing of the
    // user's: the user has not acted (else we would not be here).
    qCInfo(lcInsertion) << "A change of the rich field landed otherwise than sent; it is taken back";
    m_texts = c.before;
    const QList<EditingStep> undo{EditingStep::undo};
    const bool sent = co_await t.paster.keys().send(undo, m_copy.form, m_copy.token, m_guard.keyPresses,
                                                    [this] { return stillOurs(); });
    if (!sent)
        co_return false;
    // The whole field as before: the step may have landed outside its element.
    const QString before = spacesAlike(withoutMarks(joined(c.before)));
    for (const double start = t.clock.now();;) {
        const std::optional<QString> now = co_await fieldNow();
        if (now == before)
            co_return true;
        if (t.clock.now() - start >= settleBound || m_guard.userActed())
            co_return false;
        const bool slept = co_await t.sleeper.sleepUnlessCancelled(poll * 3, m_copy.token);
        if (!slept)
            co_return false;
    }
}

QCoro::Task<InPlaceRound::Shown> InPlaceRound::awaits(Reading wanted, Reading previous, bool fetched,
                                                      bool mayTellDrop, double start)
{
    const QString wantedField = spacesAlike(withoutMarks(joined(wanted.field)));
    const QString previousField = spacesAlike(withoutMarks(joined(previous.field)));
    double lookedAtField = t.clock.now();
    std::optional<double> strayedAt;
    // The field as last looked at reads neither as before nor as wanted.
    bool fieldStrays = false;
    std::optional<double> displacedAt;
    for (;;) {
        qint64 count = 0;
        // Whether it reads as before is asked in the same moment, for where it reads neither way: one
        // round trip to a busy application a look.
        QCoro::Task<std::optional<bool>> readsAsBefore
            = t.accessibility.textReads(previous.element, previous.range, previous.text, previous.length);
        const std::optional<bool> reads
            = co_await t.accessibility.textReads(wanted.element, wanted.range, wanted.text, wanted.length, &count);
        if (reads == true)
            co_return Shown::yes;
        // An element emptied of all its text has left the field: the editor rendered it afresh.
        if (!reads || (count == 0 && wanted.length > 0))
            co_return Shown::elementGone;
        if (m_guard.userActed())
            co_return Shown::userActed;
        // Neither as wanted nor as it was: an editor takes a step in parts of its own for a moment,
        // but one that stays so took it otherwise (elsewhere, or other than sent).
        const std::optional<bool> asBefore = co_await readsAsBefore;
        // The field as a whole tells of a step that landed outside its element, and reads as wanted
        // where an editor keeps a zero-width mark of its caret beside the change (TinyMCE does), or put
        // the characters in an element of their own (the element then no longer reaches that far).
        const bool elementShort = count < wanted.range.location + wanted.range.length;
        if (elementShort || t.clock.now() - lookedAtField >= fieldLookInterval) {
            const std::optional<QString> field = co_await fieldNow();
            if (field == wantedField)
                co_return Shown::yes;
            fieldStrays = field && *field != previousField;
            lookedAtField = t.clock.now();
        }
        // (A word processor that records changes shows the text taken out beside the text put in until
        // the field as a whole, read without it, tells: it is waited for.)
        const bool strays = !m_live.shown.document && (asBefore == false || fieldStrays);
        if (!strays)
            strayedAt.reset();
        else if (strays && !strayedAt)
            strayedAt = t.clock.now();
        if (strayedAt && t.clock.now() - *strayedAt >= strayBound)
            co_return Shown::otherwise;
        const bool busy = fetched && asBefore == true && !fieldStrays;
        if (!busy)
            displacedAt.reset();
        else if (mayTellDrop && !displacedAt && t.paster.lastPartTakenThenDisplaced(m_copy.session->pasteboard()))
            displacedAt = t.clock.now();
        if (displacedAt && t.clock.now() - *displacedAt >= droppedLook)
            co_return Shown::dropped;
        if (t.clock.now() - start >= (busy ? busySettleBound : settleBound))
            co_return strayedAt ? Shown::otherwise : Shown::no;
        const bool slept = co_await t.sleeper.sleepUnlessCancelled(poll, m_copy.token);
        if (!slept)
            co_return Shown::no;
    }
}

} // namespace qorvel
