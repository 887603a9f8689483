#include "capture/TextInsertionEngineCore.h"

namespace qorvel {

using namespace TextInsertionEngineParts;

// ---- Verification and paste-back ----

QCoro::Task<TextCorrectionApplicationResult> TextInsertionEngine::Core::applyCorrection(TextCorrectionTarget target,
                                                                                        QString corrected,
                                                                                        CancelToken token,
                                                                                        std::function<void()> landedLate)
{
    const LatencyInterval interval("ApplyCorrection", d.clock);
    cancelLateAnswerGuard();
    co_await paster.flushRestore();
    if (ending.isCancelled())
        co_return TextCorrectionApplicationResult::pasteFailed;

    // The user typed, clicked or holds a key since the text was copied (while the correction was
    // asked for): the field is theirs, and the correction is kept for their next press.
    if (target.userPressesAtCapture && !target.isTerminal) {
        if (guardSinceCapture(target).userActed()) {
            qCInfo(lcInsertion) << "Correction not pasted: the user typed or clicked after the text was copied";
            co_return TextCorrectionApplicationResult::interruptedByUser;
        }
    }

    const auto application = targetApplication.frontmost();
    if (!application || application->processIdentifier != target.appPID) {
        qCInfo(lcInsertion) << "Correction cancelled because the application changed";
        co_return TextCorrectionApplicationResult::applicationChanged;
    }
    const qint32 capturedPID = application->processIdentifier;
    // A paste told unconfirmed that the application fetches later is told again once it has landed.
    const auto late = std::make_shared<LatePasteLanding>(std::move(landedLate));
    if (target.isTerminal)
        co_return co_await terminal.apply(std::move(target), std::move(corrected), capturedPID, token, late);
    const bool fullText = target.replacementMode == TextReplacementMode::fullText;

    // A rich field not found where its words stand at the capture (a browser whose accessibility was
    // still waking up) is looked for again: its own rich text pasted back is the browser's to rewrite.
    std::shared_ptr<const InPlaceField> inPlaceField = target.inPlace;
    if (!inPlaceField && target.richContent)
        inPlaceField = co_await inPlace.locate(inPlace.focusedElement(capturedPID), target.text, !fullText);
    if (inPlaceField) {
        const std::optional<TextCorrectionApplicationResult> result =
            co_await applyInPlace(target, inPlaceField, corrected, token);
        if (result)
            co_return *result;
        // A document that records changes, or holds them, would lose them to its rich text pasted back.
        if (inPlaceField->shown.recordsChanges == true || inPlaceField->shown.holdsTrackedChanges == true) {
            qCInfo(lcInsertion) << "Correction not pasted: the document's tracked changes would not survive it";
            co_return TextCorrectionApplicationResult::formattingNotKept;
        }
        if (target.wholeTableCell) {
            qCInfo(lcInsertion) << "Correction not pasted: a table cell is corrected where its words stand alone";
            co_return TextCorrectionApplicationResult::formattingNotKept;
        }
    }

    // A rich field gets its own rich content back with the words changed, or nothing: plain text
    // would drop its formatting.
    PasteboardValues richValues;
    if (target.richContent) {
        const RichTextPaste rich = RichTextCorrection::paste(*target.richContent, target.text, corrected, fullText);
        if (rich.form == RichTextPaste::Form::refused) {
            qCInfo(lcInsertion) << "Correction not pasted: its words cannot be placed in the field's formatting";
            co_return TextCorrectionApplicationResult::formattingNotKept;
        }
        if (rich.html)
            richValues.append({PasteboardTypes::html(), rich.html->toUtf8()});
        if (rich.rtf)
            richValues.append({PasteboardTypes::rtf(), *rich.rtf});
    }

    // The landing check's first questions travel while the user's clipboard is read for its snapshot.
    d.readiness.accessibility().prepareInspection();
    CopyRound copy;
    copy.session = co_await userClipboardSession(target);
    copy.token = token;
    copy.ending = ending;
    copy.verifies = true;
    // A key the user typed since the capture may change the field after we have looked at it.
    const UserGuard sinceCapture = guardSinceCapture(target);
    const quint64 userKeysBefore = sinceCapture.keyPresses;
    const std::function<bool()> userActed = userActedSince(sinceCapture);

    // Where a selection is, how long the field is, and whether it reads as the text captured: noted
    // before the verification confirms that text, so that a reading that differs later is a change,
    // not a field whose accessible text is another than its copy's.
    const std::optional<PasteLandingCheck::Field> field = landing.note(capturedPID, fullText, target.text);
    if (!field)
        qCDebug(lcInsertion) << "The field cannot be read back: the application's fetch alone confirms the paste";
    // Plain statements, not one conditional of two awaits: GCC 12 frees that temporary too early.
    std::optional<QString> current;
    if (fullText)
        current = co_await copier.copyFullFieldSelection(copy, target.text);
    else
        current = co_await copier.copySelectionForVerification(copy);
    const auto front = targetApplication.frontmost();
    const std::optional<qint32> currentPID =
        front ? std::optional<qint32>(front->processIdentifier) : std::nullopt;

    if (const auto reason = CorrectionTargetGuard::invalidationReason(capturedPID, currentPID, target.text, current)) {
        finish(copy.session, target.diagnostics.unansweredCopies);
        switch (*reason) {
        case CorrectionTargetGuard::InvalidationReason::applicationChanged:
            qCInfo(lcInsertion) << "Correction cancelled because the application changed";
            co_return TextCorrectionApplicationResult::applicationChanged;
        case CorrectionTargetGuard::InvalidationReason::selectedTextChanged:
            qCInfo(lcInsertion) << "Correction cancelled because the selected text changed";
            co_return TextCorrectionApplicationResult::selectedTextChanged;
        case CorrectionTargetGuard::InvalidationReason::verificationCopyUnanswered:
            qCInfo(lcInsertion) << "Correction cancelled because the application did not answer the verification copy";
            co_return TextCorrectionApplicationResult::verificationCopyUnanswered;
        }
    }

    co_await copier.drainPendingCopyAnswers(copy);
    const double delay = PasteRestoreDelay::delay(
        std::max(target.diagnostics.slowestCopyAnswer, copy.session->slowestAnswer()),
        target.diagnostics.unansweredCopies + copy.session->unansweredCopies());
    // The paste would replace what the user typed since the verification: leave the field to them,
    // and say that it was their key (there may have been no selection to change).
    if (d.keystrokePoster.userKeyPresses() != userKeysBefore) {
        finish(copy.session);
        qCInfo(lcInsertion) << "Correction cancelled because the user typed while it was verified";
        co_return TextCorrectionApplicationResult::interruptedByUser;
    }
    // A cancelled correction pastes nothing, and the clipboard is put back at once.
    PasteOutcome outcome = PasteOutcome::notSent;
    // Named values, not temporaries of the await: GCC 12 frees those too early.
    const std::function<void()> fetchedLate = [engine = weak_from_this(), field, original = target.text, corrected,
                                               late] {
        if (field)
            settleLatePaste(engine, *field, original, corrected, late);
        else
            late->landed();
    };
    // Another program may change the field after the verification: read once more right before the
    // keystroke, it leaves only the keystroke's own instant to such a change.
    const std::function<bool()> fieldUnchanged = [this, &field, &target] {
        return !field || landing.stillHolds(*field, target.text);
    };
    // A late paste that got the user's content instead of ours: the field is put back, where it can be
    // read, unless the paste may be the user's own.
    const std::function<void(QString, bool)> missedLate =
        [engine = weak_from_this(), field, original = target.text,
         missed = std::make_shared<PasteLandingCheck::MissedPaste>()](const QString &usersText, bool mayBeUsers) {
            const std::shared_ptr<Core> core = engine.lock();
            if (core && field && !missed->settled)
                PasteLandingCheck::putBackMissedPaste(std::shared_ptr<PasteLandingCheck>(core, &core->landing), *field,
                                                      original, usersText, mayBeUsers, missed);
        };
    const int lateCopyAnswers = target.diagnostics.unansweredCopies + copy.session->unansweredCopies();
    if (copy.token.isCancelled() || copy.ending.isCancelled())
        finish(copy.session);
    else
        outcome = co_await paster.paste(corrected, copy, delay, fullText ? fullFieldPasteSteps : pasteSteps,
                                        userKeysBefore, richValues, lateCopyAnswers, fetchedLate, fieldUnchanged,
                                        missedLate);
    if (outcome == PasteOutcome::fieldChanged) {
        qCInfo(lcInsertion) << "Correction cancelled because the field changed after it was verified";
        co_return TextCorrectionApplicationResult::selectedTextChanged;
    }
    // Typed after the check above, before the paste reached the input stream: nothing was pasted.
    if (outcome == PasteOutcome::notSent && d.keystrokePoster.userKeyPresses() != userKeysBefore) {
        qCInfo(lcInsertion) << "Correction cancelled because the user typed while it was pasted";
        co_return TextCorrectionApplicationResult::interruptedByUser;
    }

    const auto after = targetApplication.frontmost();
    if (!after || after->processIdentifier != capturedPID)
        co_return TextCorrectionApplicationResult::applicationChanged;
    if (outcome == PasteOutcome::notSent)
        co_return TextCorrectionApplicationResult::pasteFailed;
    // Sent is not landed: the application must have fetched our item, and the field, where it can
    // be read, must hold the correction (not beside the old text, not another program's).
    // Not fetched from us, a clipboard manager's copy of our item may still have been pasted (beside
    // the old text, too): the field read back tells.
    const bool fetched = outcome == PasteOutcome::taken;
    // Pasted; said so together with what of the user's clipboard could not be read, to be put back:
    // what the verification found on it, else what the capture did.
    const ClipboardLoss verificationLoss = copy.session->snapshot().loss();
    const auto applied = TextCorrectionApplicationResults::applied(
        verificationLoss != ClipboardLoss::none ? verificationLoss : target.diagnostics.clipboardLoss);
    if (!fetched && !field) {
        qCInfo(lcInsertion) << "Correction not confirmed: the application did not fetch it";
        co_return late->tellUnconfirmed() ? TextCorrectionApplicationResult::pasteUnconfirmed : applied;
    }
    if (!field) {
        // Fetched, but the field could not be read back when the paste was sent: the fetch alone does
        // not tell that the correction is in it (an editor may have emptied the field, or kept it).
        const std::optional<bool> holds = co_await unreadFieldHolds(capturedPID, corrected, fullText, token, userActed);
        if (holds == true)
            co_return applied;
        qCInfo(lcInsertion) << (holds ? "Correction not confirmed: the field does not hold it"
                                      : "Correction not confirmed: the field cannot be read back");
        co_return TextCorrectionApplicationResult::pasteUnconfirmed;
    }
    if (field && !co_await landing.landed(*field, corrected, fetched, token)) {
        if (landing.removeReplacedText(*field, target.text, corrected)) {
            qCInfo(lcInsertion) << "Correction landed beside the text it replaces; that text was taken out";
            co_return applied;
        }
        // The application may have fetched it late while the field was read: landed, then.
        if (!late->tellUnconfirmed())
            co_return applied;
        qCInfo(lcInsertion) << (fetched ? "Correction not confirmed: the field does not hold it"
                                        : "Correction not confirmed: the application did not fetch it");
        co_return TextCorrectionApplicationResult::pasteUnconfirmed;
    }
    // Not seen fetched from us: fetched after the look for it ended, or pasted from another program's
    // copy of our item (a clipboard manager's); the field alone cannot tell which.
    if (!fetched)
        qCInfo(lcInsertion) << "Correction landed in the field without the application being seen to fetch it";
    co_return applied;
}

QCoro::Task<std::optional<bool>> TextInsertionEngine::Core::unreadFieldHolds(qint32 processIdentifier,
                                                                            QString corrected, bool wholeField,
                                                                            CancelToken token,
                                                                            std::function<bool()> userActed)
{
    // Through accessibility, once it answers (a browser's may have woken up since the capture).
    std::optional<bool> reads;
    for (const double start = d.clock.now();;) {
        reads = co_await inPlace.fieldReads(inPlace.focusedElement(processIdentifier), corrected, wholeField);
        if (reads == true || d.clock.now() - start >= InPlaceCorrection::settleBound)
            break;
        const bool slept = co_await d.sleeper.sleepUnlessCancelled(InPlaceCorrection::fieldLookInterval, token);
        if (!slept)
            break;
    }
    if (reads == true || !wholeField)
        co_return reads;
    // Nothing reads it, or the field reads otherwise through accessibility than its copy (a list's
    // items): a Copy of the whole field tells, with the user's clipboard put back after it. Not once the
    // user has acted: their key may be in the field, and no Select All of ours goes after it.
    if (userActed && userActed())
        co_return reads;
    co_await paster.flushRestore();
    CopyRound copy;
    copy.session = co_await PasteboardCopySession::begin(d.pasteboard);
    copy.token = token;
    copy.verifies = true;
    copy.userActed = userActed;
    const std::optional<QString> text = co_await copier.copyFullFieldSelection(copy, corrected);
    finish(copy.session);
    if (!text)
        co_return std::nullopt;
    co_return InPlaceCorrection::sameWords(*text, corrected);
}

QCoro::Task<std::optional<TextCorrectionApplicationResult>>
TextInsertionEngine::Core::applyInPlace(const TextCorrectionTarget &target, std::shared_ptr<const InPlaceField> field,
                                        QString corrected, CancelToken token)
{
    const qint32 capturedPID = target.appPID;
    // Whatever the user did since the capture is theirs: a key, a click, the focus moved elsewhere.
    UserGuard guard = guardSinceCapture(target, [this, capturedPID] {
        const auto front = targetApplication.frontmost();
        return front && front->processIdentifier == capturedPID;
    });
    const qint64 changeCount = d.pasteboard.changeCount();
    CopyRound copy;
    // The user's clipboard, read whole before the first change: a part of ours, or a manager's copy of
    // our selection, takes its place meanwhile.
    copy.session = co_await userClipboardSession(target);
    copy.token = token;
    copy.ending = ending;
    QStringList selected{target.text};
    inPlaceRound = copy;
    InPlaceOutcome made = co_await inPlace.apply(field, target.text, corrected, guard, copy, &selected);
    inPlaceRound.reset();
    qCInfo(lcInsertion).nospace() << "Rich field corrected where its words stand; changes made=" << made.made << " of "
                                  << made.changes << ", stop=" << int(made.stop);
    // Nothing changed where the words stand (or the application refused the first change: a selection
    // Chromium cannot make past some emoji sequences): the field's own rich text, with the words changed.
    if (made.made == 0
        && (made.stop == InPlaceStop::cannotPlace || made.stop == InPlaceStop::tooManyChanges
            || made.stop == InPlaceStop::refused))
        co_return std::nullopt;
    const double delay = PasteRestoreDelay::delay(target.diagnostics.slowestCopyAnswer, target.diagnostics.unansweredCopies);
    // A part fetched late is one change of several: it is not the correction landing whole.
    co_await paster.finishParts(copy, changeCount, delay, selected);
    using Result = TextCorrectionApplicationResult;
    const bool some = made.made > 0;
    // Every change made, the user's key or click after the last of them: the correction stands whole.
    if (made.stop == InPlaceStop::user && made.made == made.changes)
        made.stop = InPlaceStop::none;
    const auto after = targetApplication.frontmost();
    if (!after || after->processIdentifier != capturedPID) {
        if (made.stop == InPlaceStop::none)
            co_return TextCorrectionApplicationResults::applied(copy.session->snapshot().loss());
        co_return some ? Result::partlyApplied : Result::applicationChanged;
    }
    switch (made.stop) {
    case InPlaceStop::none:
        co_return TextCorrectionApplicationResults::applied(copy.session->snapshot().loss());
    case InPlaceStop::user:
        co_return some ? Result::partlyApplied : Result::interruptedByUser;
    case InPlaceStop::layout:
        co_return some ? Result::partlyAppliedLayoutChanged : Result::keyboardLayoutUnsupported;
    case InPlaceStop::takenBack:
        co_return some ? Result::partlyAppliedFieldRefused : Result::changeTakenBack;
    case InPlaceStop::fieldChanged:
        co_return some ? Result::partlyAppliedTextChanged : Result::selectedTextChanged;
    case InPlaceStop::refused:
        co_return some ? Result::partlyAppliedFieldRefused : Result::selectedTextChanged;
    case InPlaceStop::cancelled:
        co_return some ? Result::partlyApplied : Result::interruptedByUser;
    case InPlaceStop::unconfirmed:
        co_return Result::pasteUnconfirmed;
    case InPlaceStop::cannotPlace:
    case InPlaceStop::tooManyChanges:
        break;
    }
    co_return std::nullopt;
}

QCoro::Task<void> TextInsertionEngine::Core::settleLatePaste(std::weak_ptr<Core> engine, PasteLandingCheck::Field field,
                                                             QString original, QString corrected,
                                                             std::shared_ptr<LatePasteLanding> late)
{
    const std::shared_ptr<Core> core = engine.lock();
    if (!core)
        co_return;
    const bool landed = co_await core->landing.landed(field, corrected, false, CancelToken());
    if (landed) {
        late->landed();
    } else if (core->landing.removeReplacedText(field, original, corrected)) {
        qCInfo(lcInsertion) << "The late paste landed beside the text it replaces; that text was taken out";
        late->landed();
    }
}

} // namespace qorvel
