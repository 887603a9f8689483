#include "capture/TextInsertionEngineCore.h"

#include <utility>

namespace qorvel {

using namespace TextInsertionEngineParts;

// ---- Capture ----

QCoro::Task<TextCorrectionCaptureResult> TextInsertionEngine::Core::captureTarget(CancelToken token)
{
    const LatencyInterval interval("CaptureTarget", d.clock);
    // From the trigger on, a key or click of the user's is theirs: no Copy of ours goes after it. The
    // trigger itself may still be held.
    d.keystrokePoster.excuseKeysDown();
    const UserGuard sinceTrigger = UserGuard::from(d.keystrokePoster);
    const std::function<bool()> userActed = userActedSince(sinceTrigger);
    cancelLateAnswerGuard();
    // A restore still pending from the last paste runs first, so the snapshot below is the user's.
    co_await paster.flushRestore();

    const auto application = targetApplication.frontmost();
    if (!application)
        co_return captureFailure(TextCorrectionCaptureFailure::noTextTarget,
                                 TextCaptureFailureReason::noFrontmostApplication, std::nullopt);

    const auto inspection = co_await d.readiness.inspection(*application, token);
    const auto front = targetApplication.frontmost();
    if (!inspection || token.isCancelled() || !front || front->processIdentifier != application->processIdentifier)
        co_return captureFailure(TextCorrectionCaptureFailure::noTextTarget, TextCaptureFailureReason::focusUnavailable,
                                 application);

    if (inspection->context == FocusedElementCorrectionContext::secureTextInput) {
        qCInfo(lcInsertion) << "Capture refused before copying because the focused element is a secure text field";
        co_return captureFailure(TextCorrectionCaptureFailure::secureTextField, TextCaptureFailureReason::secureField,
                                 application);
    }
    // A password prompt that holds the keyboard would receive every key we send.
    if (d.secureInput.isActive()) {
        qCInfo(lcInsertion) << "Capture refused before copying because another program holds the keyboard";
        co_return captureFailure(TextCorrectionCaptureFailure::secureTextField, TextCaptureFailureReason::secureField,
                                 application);
    }

    const bool isChromium = d.readiness.supportsRendererAccessibility(*application);
    TextCorrectionCaptureResult result;
    std::shared_ptr<PasteboardCopySession> session;
    if (FullFieldCapturePolicy::isTerminal(application->bundleIdentifier, inspection->terminalElement)) {
        result = co_await terminal.capture(*application);
    } else if (!keys.resolvesCommands()) {
        result = layoutUnsupported(*application);
    } else {
        CopyRound copy;
        copy.userActed = userActed;
        // The user's clipboard is read whole first, however long its owner takes to hand it over.
        copy.session = session = co_await PasteboardCopySession::begin(d.pasteboard);
        copy.token = token;
        copy.tableCell = inspection->tableCell;
        // That may have taken long enough for the user to go elsewhere: nothing is sent then.
        const auto still = targetApplication.frontmost();
        if (token.isCancelled() || !still || still->processIdentifier != application->processIdentifier) {
            qCInfo(lcInsertion) << "Capture stopped before copying: the application left the front while the "
                                   "clipboard was read";
            result = captureFailure(TextCorrectionCaptureFailure::noTextTarget, TextCaptureFailureReason::focusUnavailable,
                                    application);
        } else {
            result = co_await capture(*application, *inspection, isChromium, copy);
        }
        // What was copied after the user's key or click may not be the field's, or not as it is now.
        if (copy.userActed()) {
            qCInfo(lcInsertion) << "Capture stopped: the user typed or clicked while the text was copied";
            result = captureFailure(TextCorrectionCaptureFailure::interruptedByUser,
                                    TextCaptureFailureReason::userInterrupted, application);
        } else if (TextCorrectionTarget *target = result.asTarget()) {
            // Nothing of the user's since the trigger: what they had pressed then is what the paste compares.
            target->userPressesAtCapture = std::pair(sinceTrigger.keyPresses, sinceTrigger.pointerPresses);
        }
        finish(copy.session);
    }
    captureSession = result.asTarget() ? session : nullptr;
    captureEndedAt = d.clock.now();

    TextCaptureDiagnostics &diagnostics = result.diagnostics();
    diagnostics.selectionInfo = selectionLabel(inspection->selectionState);
    diagnostics.isChromium = isChromium;
    diagnostics.unansweredCopies = session ? session->unansweredCopies() : 0;
    diagnostics.slowestCopyAnswer = session ? session->slowestAnswer() : 0.0;
    diagnostics.clipboardLoss = session ? session->snapshot().loss() : ClipboardLoss::none;
    diagnostics.clipboardForms = session ? session->snapshot().forms() : ClipboardForms();
    co_return result;
}

QCoro::Task<TextCorrectionCaptureResult> TextInsertionEngine::Core::capture(const RunningApplication &application,
                                                                            const FocusedTextInputInspection &inspection,
                                                                            bool isChromium, CopyRound copy)
{
    // As the inspection found it, before any key: Select All and the Right Arrow after it may take the
    // caret elsewhere.
    const AXElement focus =
        inspection.focused.isNull() ? inPlace.focusedElement(application.processIdentifier) : inspection.focused;
    if (ExplicitSelectionCapturePolicy::shouldAttempt(inspection.context, inspection.selectionState)) {
        const double wait = CopyAnswerWait::explicitSelection(inspection.selectionState, isChromium);
        const auto text = co_await copier.copyCurrentSelection(copy, wait);
        // Many editors copy the current line, with its line break, when nothing is selected: with no
        // selection known to accessibility, such an answer proves none, and a paste over it would
        // land beside the line. The whole field is taken instead, or nothing.
        const bool mayBeCopiedLine = text && inspection.selectionState != FocusedTextSelectionState::nonEmpty
                                     && CapturedText::endsWithLineBreak(*text);
        if (mayBeCopiedLine)
            qCInfo(lcInsertion) << "Explicit copy ends with a line break and no selection is known: "
                                   "not taken for a selection";
        if (text && CapturedText::isValidCandidate(*text) && !mayBeCopiedLine) {
            qCInfo(lcInsertion).nospace() << "Captured explicit selection through keyboard; characters="
                                          << CapturedText::characterCount(*text);
            co_return co_await targetOf(application, focus, copy, *text, TextReplacementMode::selectedText,
                                        inspection.tableCell);
        }
    }

    if (!FullFieldCapturePolicy::shouldAttempt(inspection.context, application.bundleIdentifier,
                                               inspection.terminalElement)) {
        qCInfo(lcInsertion).noquote().nospace()
            << "Full-field capture refused before Select All; bundle="
            << application.bundleIdentifier.value_or(QStringLiteral("none"))
            << ", context=" << caseName(inspection.context) << ", selection=" << caseName(inspection.selectionState);
        if (FullFieldCapturePolicy::isTerminal(application.bundleIdentifier, inspection.terminalElement))
            co_return captureFailure(TextCorrectionCaptureFailure::terminalRequiresSelection,
                                     TextCaptureFailureReason::terminal, application);
        // Not "place the cursor": the cursor may well be in a field the browser does not show.
        if (isChromium && inspection.context == FocusedElementCorrectionContext::other
            && !d.readiness.isOnAccessibilityBus(application))
            co_return captureFailure(TextCorrectionCaptureFailure::applicationRestartRequired,
                                     TextCaptureFailureReason::accessibilityRestartRequired, application);
        if (copyIgnoredForLayout(copy))
            co_return layoutUnsupported(application);
        co_return captureFailure(TextCorrectionCaptureFailure::noTextTarget, TextCaptureFailureReason::fullFieldRefused,
                                 application);
    }

    // The copy's keystrokes collapse the selection themselves, whatever the copy gave.
    const auto text = co_await copier.copyFullFieldSelection(copy, std::nullopt);

    if (copy.token.isCancelled() || !text || !CapturedText::isValidCandidate(*text)) {
        if (!text && copyIgnoredForLayout(copy))
            co_return layoutUnsupported(application);
        // Unanswered is a busy application, unless there was nothing to copy: an empty field, or a
        // Copy answered with something that is not text.
        if (!text
            && (copy.token.isCancelled()
                || (copy.session->unansweredCopies() > 0
                    && !FocusedFieldLength::isEmpty(d.readiness.accessibility(), application.processIdentifier))))
            co_return captureFailure(TextCorrectionCaptureFailure::copyUnanswered,
                                     TextCaptureFailureReason::copyUnanswered, application);
        co_return captureFailure(TextCorrectionCaptureFailure::noTextTarget, TextCaptureFailureReason::copyEmpty,
                                 application);
    }
    if (!FullFieldCapturePolicy::isWithinAutomaticCharacterLimit(*text)) {
        qCInfo(lcInsertion).nospace()
            << "Automatic full-field capture refused because it exceeds the character limit; characters="
            << CapturedText::characterCount(*text);
        co_return captureFailure(TextCorrectionCaptureFailure::automaticTextTooLong,
                                 TextCaptureFailureReason::textTooLong, application);
    }
    qCInfo(lcInsertion).nospace() << "Captured complete field through keyboard; characters="
                                  << CapturedText::characterCount(*text);
    co_return co_await targetOf(application, focus, copy, *text, TextReplacementMode::fullText, inspection.tableCell);
}

QCoro::Task<TextCorrectionCaptureResult> TextInsertionEngine::Core::targetOf(const RunningApplication &application,
                                                                             AXElement focus, CopyRound copy,
                                                                             QString text, TextReplacementMode mode,
                                                                             bool tableCell)
{
    const bool wholeField = mode == TextReplacementMode::fullText;
    TextCorrectionTarget target;
    target.text = text;
    target.appPID = application.processIdentifier;
    target.appBundleIdentifier = application.bundleIdentifier;
    target.replacementMode = mode;
    target.wholeTableCell = tableCell && wholeField;
    target.richContent = copy.session->richContent();
    // Markup around plain text alone (a plain text editor's lines) is the plain text's to carry.
    if (target.richContent && RichTextCorrection::isPlainTextOnly(*target.richContent, text))
        target.richContent.reset();
    // A rich field is corrected where its words stand, or gets its own rich text back; a word
    // processor's table cell only where its words stand (pasted over whole, it gets a paragraph more,
    // or a copy of its table). Where neither can be, nothing is sent, so nothing is charged.
    if (target.richContent || target.wholeTableCell) {
        target.inPlace = co_await inPlace.locate(focus, text, !wholeField);
        if (!target.inPlace
            && (target.wholeTableCell || !RichTextCorrection::canPaste(*target.richContent, text, wholeField))) {
            if (target.wholeTableCell)
                qCInfo(lcInsertion) << "Capture refused: the table cell cannot be read where its words stand";
            else
                qCInfo(lcInsertion) << "Capture refused: the rich field's formatting would not survive a correction";
            co_return captureFailure(TextCorrectionCaptureFailure::formattingAtRisk,
                                     TextCaptureFailureReason::formattingNotKept, application);
        }
    }
    co_return TextCorrectionCaptureResult::target(target);
}

QCoro::Task<std::shared_ptr<PasteboardCopySession>>
TextInsertionEngine::Core::userClipboardSession(const TextCorrectionTarget &target)
{
    // The capture's reading, while the clipboard holds it as the capture put it back, or a manager's copy
    // of what the capture's keys selected or copied: one that keeps the selections in step copies the
    // Select All a moment after that restore. Read afresh, that copy would be taken for the user's
    // content, or the reading would cross its taking the clipboard over and keep part of either.
    const std::shared_ptr<PasteboardCopySession> captured = std::exchange(captureSession, nullptr);
    if (captured && captured->restoredChangeCount()) {
        const qint64 seen = d.pasteboard.changeCount();
        bool asCaptured = seen == *captured->restoredChangeCount();
        // A manager copies within moments; a copy of the same text much later may be the user's own.
        if (!asCaptured && d.clock.now() - captureEndedAt < CorrectionPaste::managerEchoWindow) {
            TransientPasteboardWrite copyOfOurs;
            copyOfOurs.copiedTexts = captured->copiedTexts();
            copyOfOurs.copiedTexts.append(target.text);
            const bool managers = co_await copyOfOurs.isManagersCopy(d.pasteboard);
            asCaptured = managers && d.pasteboard.changeCount() == seen;
            if (asCaptured)
                qCInfo(lcInsertion) << "A clipboard manager copied the captured text; the user's clipboard is as "
                                       "read at the capture";
        }
        if (asCaptured)
            co_return std::make_shared<PasteboardCopySession>(d.pasteboard, captured->snapshot());
    }
    co_return co_await PasteboardCopySession::begin(d.pasteboard);
}

void TextInsertionEngine::Core::finish(const std::shared_ptr<PasteboardCopySession> &session, int owedBefore)
{
    session->restore();
    const int owed = owedBefore + session->unansweredCopies();
    if (owed >= 1) {
        // The replaced guard is not cancelled here: every operation cancels the guard before it begins.
        CancelToken guard;
        lateAnswerGuard = guard;
        lateAnswerGuardEnded = std::make_shared<bool>(false);
        noteEnd(LateCopyAnswerGuard::run(session, owed, d.sleeper, d.clock, guard), lateAnswerGuardEnded);
    }
}

QCoro::Task<void> TextInsertionEngine::Core::noteEnd(QCoro::Task<void> task, std::shared_ptr<bool> ended)
{
    co_await std::move(task);
    *ended = true;
}

// ---- The engine ----

QString TextInsertionEngine::transientPasteboardType() { return PasteboardTypes::transientMarker(); }

TextInsertionEngine::TextInsertionEngine(std::function<PhysicalKeyboardLayout()> keyboardLayout,
                                         Dependencies dependencies, QObject *parent)
    : QObject(parent), m_core(std::make_shared<Core>(std::move(keyboardLayout), dependencies))
{
}

TextInsertionEngine::~TextInsertionEngine()
{
    // Ended in the middle of a correction made where its words stand (the application quits): the
    // changes made stand whole, and the user's clipboard goes back now.
    if (m_core->inPlaceRound)
        m_core->paster.abandonParts(*m_core->inPlaceRound);
    stopWatching();
}

void TextInsertionEngine::stopWatching()
{
    m_core->cancelLateAnswerGuard();
    m_core->paster.stopWatching();
}

QCoro::Task<TextCorrectionCaptureResult> TextInsertionEngine::captureTarget(CancelToken token)
{
    const std::shared_ptr<Core> core = m_core;
    co_return co_await core->captureTarget(token);
}

QCoro::Task<TextCorrectionApplicationResult> TextInsertionEngine::applyCorrection(TextCorrectionTarget target,
                                                                                  QString corrected, CancelToken token,
                                                                                  std::function<void()> landedLate)
{
    const std::shared_ptr<Core> core = m_core;
    co_return co_await core->applyCorrection(std::move(target), std::move(corrected), token, std::move(landedLate));
}

void TextInsertionEngine::restoreSelectionAfterUnchangedCorrection(const TextCorrectionTarget &) {}

void TextInsertionEngine::endAfterCurrentStep() { m_core->ending.cancel(); }

QCoro::Task<void> TextInsertionEngine::finishPendingWork()
{
    const std::shared_ptr<Core> core = m_core;
    core->ending.cancel();
    // An application that still owes the answer to a Copy of ours (the end came while it copied) would
    // put the field's text in place of the user's clipboard once nothing of ours is left to undo it:
    // the guard that does is given a moment to see it come.
    const double until = core->d.clock.now() + lateAnswerWaitAtEnd;
    while (core->lateAnswerGuard && core->lateAnswerGuardEnded && !*core->lateAnswerGuardEnded
           && core->d.clock.now() < until)
        co_await core->d.sleeper.sleep(LateCopyAnswerGuard::pollInterval);
    co_await core->paster.flushRestore();
    stopWatching();
}

bool TextInsertionEngine::hasPendingRestore() const { return m_core->paster.hasPendingRestore(); }

} // namespace qorvel

