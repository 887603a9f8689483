#include "capture/TextInsertionEngine.h"

#include "capture/CapturedText.h"
#include "capture/ChromeAccessibilityReadiness.h"
#include "capture/CopyAnswerWait.h"
#include "capture/CorrectionPaste.h"
#include "capture/CorrectionTargetGuard.h"
#include "capture/ExplicitSelectionCapturePolicy.h"
#include "capture/FocusedFieldLength.h"
#include "capture/FullFieldCapturePolicy.h"
#include "capture/InPlaceCorrection.h"
#include "capture/KeyboardCopy.h"
#include "capture/LateCopyAnswerGuard.h"
#include "capture/LatePasteLanding.h"
#include "capture/PasteLandingCheck.h"
#include "capture/PasteRestoreDelay.h"
#include "capture/PasteboardCopySession.h"
#include "capture/PasteboardTypes.h"
#include "capture/TargetApplication.h"
#include "capture/TerminalSelectionRoad.h"
#include "capture/TextCaptureSelectionLabel.h"
#include "core/Logging.h"
#include "platform/Pasteboard.h"
#include "platform/SecureInput.h"

#include <algorithm>
#include <cmath>

namespace qorvel {

namespace {

const QLoggingCategory &lcInsertion() { return logCategory("TextInsertion"); }
const QLoggingCategory &lcLatency() { return logCategory("InsertionLatency"); }

constexpr auto captureFailure = &TargetApplication::captureFailure;

const QList<EditingStep> pasteSteps{EditingStep::paste};
// After the application fetched the user's content where our paste was owed, how long its paste is
// looked for in the field, and how often.
constexpr double missedPasteSettleBound = 3.0;
constexpr double missedPasteSettlePoll = 0.1;
const QList<EditingStep> fullFieldPasteSteps{EditingStep::selectAll, EditingStep::paste};

// Marks one operation's interval in the latency log; it ends on every return.
class LatencyInterval {
public:
    LatencyInterval(const char *name, const UptimeClock &clock) : m_name(name), m_clock(clock), m_start(clock.now())
    {
        qCDebug(lcLatency) << "Begin" << m_name;
    }
    ~LatencyInterval()
    {
        qCDebug(lcLatency).nospace() << "End " << m_name << "; ms=" << qint64(std::llround((m_clock.now() - m_start) * 1000));
    }
    LatencyInterval(const LatencyInterval &) = delete;
    LatencyInterval &operator=(const LatencyInterval &) = delete;

private:
    const char *m_name;
    const UptimeClock &m_clock;
    double m_start;
};

} // namespace

// Everything the engine's operations use. Operations hold it strongly while they run, so dropping the
// engine in the middle of one never leaves a coroutine with a dangling engine; the late-answer guard
// holds it weakly.
class TextInsertionEngine::Core : public std::enable_shared_from_this<TextInsertionEngine::Core> {
public:
    Core(std::function<PhysicalKeyboardLayout()> keyboardLayout, Dependencies deps)
        : d(deps), keys(deps.keyboardLayout, deps.keystrokePoster, deps.sleeper, deps.clock, std::move(keyboardLayout)),
          targetApplication(deps.workspace, deps.ownProcessIdentifier),
          copier(deps.pasteboard, keys, deps.sleeper, deps.clock), paster(keys, deps.sleeper, deps.clock),
          terminal(deps.pasteboard, deps.primarySelection, targetApplication, paster),
          landing(deps.readiness.accessibility(), deps.sleeper),
          inPlace(deps.readiness.accessibility(), paster, deps.sleeper, deps.clock)
    {
    }

    Dependencies d;
    CommandKeystrokes keys;
    TargetApplication targetApplication;
    KeyboardCopy copier;
    CorrectionPaste paster;
    TerminalSelectionRoad terminal;
    PasteLandingCheck landing;
    InPlaceCorrection inPlace;
    std::optional<CancelToken> lateAnswerGuard;
    // The clipboard round of a correction being made where the words stand, while it runs.
    std::optional<CopyRound> inPlaceRound;

    QCoro::Task<TextCorrectionCaptureResult> captureTarget(CancelToken token);
    QCoro::Task<TextCorrectionApplicationResult> applyCorrection(TextCorrectionTarget target, QString corrected,
                                                                 CancelToken token, std::function<void()> landedLate);
    void cancelLateAnswerGuard()
    {
        if (lateAnswerGuard)
            lateAnswerGuard->cancel();
        lateAnswerGuard.reset();
    }

private:
    QCoro::Task<TextCorrectionCaptureResult> capture(const RunningApplication &application,
                                                     const FocusedTextInputInspection &inspection, bool isChromium,
                                                     CopyRound copy);
    TextCorrectionCaptureResult layoutUnsupported(const RunningApplication &application)
    {
        qCWarning(lcInsertion).noquote() << "No key types the command letters on the keyboard layout"
                                         << d.keyboardLayout.currentIdentifier().value_or(QStringLiteral("unknown"));
        return captureFailure(TextCorrectionCaptureFailure::keyboardLayoutUnsupported,
                              TextCaptureFailureReason::keyboardLayoutUnsupported, application);
    }
    // A forced key position sends Copy on a layout without Latin letters; an application that then
    // stays silent has most likely read a Cyrillic letter, not Copy: not a missing text field.
    bool copyIgnoredForLayout(const CopyRound &copy)
    {
        return copy.session->unansweredCopies() > 0 && keys.layoutLacksCommandLetters();
    }
    // The capture's target for `text`; a rich field is located for a correction where its words stand.
    QCoro::Task<TextCorrectionCaptureResult> targetOf(const RunningApplication &application, AXElement focus,
                                                      CopyRound copy, QString text, TextReplacementMode mode,
                                                      bool tableCell);
    // Whether the focused field, not readable when a paste was sent, holds `corrected` (as a whole, or
    // as a part of it) now; absent when it cannot be told.
    QCoro::Task<std::optional<bool>> unreadFieldHolds(qint32 processIdentifier, QString corrected, bool wholeField,
                                                      CancelToken token);
    // Corrects a rich field where its words stand; none when the field's rich text is to be pasted.
    QCoro::Task<std::optional<TextCorrectionApplicationResult>> applyInPlace(const TextCorrectionTarget &target,
                                                                             std::shared_ptr<const InPlaceField> field,
                                                                             QString corrected, CancelToken token);
    // Puts the user's clipboard back, and keeps it so while a Copy left unanswered may still land.
    // `owedBefore`: Copies of the capture still unanswered, whose answers may come after this session's.
    void finish(const std::shared_ptr<PasteboardCopySession> &session, int owedBefore = 0);
    // The application fetched the paste after it was reported unconfirmed: where it went in beside
    // the text it replaces, that text is taken out, as for a paste fetched in time; once the field
    // holds the correction, the landing is told.
    static QCoro::Task<void> settleLatePaste(std::weak_ptr<Core> engine, PasteLandingCheck::Field field,
                                             QString original, QString corrected,
                                             std::shared_ptr<LatePasteLanding> late);
    // The application fetched the user's content where our paste was owed: should its late paste have
    // put the user's text where the captured text was, the field is put back as it was. Once the field
    // has changed, it is left to the user.
    static QCoro::Task<void> putBackMissedPaste(std::weak_ptr<Core> engine, PasteLandingCheck::Field field,
                                                QString original, QString usersText, std::shared_ptr<bool> settled);
};

// ---- Capture ----

QCoro::Task<TextCorrectionCaptureResult> TextInsertionEngine::Core::captureTarget(CancelToken token)
{
    const LatencyInterval interval("CaptureTarget", d.clock);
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
        finish(copy.session);
    }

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
    // Noted before any key: Select All and the Right Arrow after it may take the caret elsewhere.
    const AXElement focus = inPlace.focusedElement(application.processIdentifier);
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
        target.inPlace = co_await inPlace.locate(focus, text, !wholeField, d.readiness.supportsRendererAccessibility(application));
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

void TextInsertionEngine::Core::finish(const std::shared_ptr<PasteboardCopySession> &session, int owedBefore)
{
    session->restore();
    const int owed = owedBefore + session->unansweredCopies();
    if (owed >= 1) {
        // The replaced guard is not cancelled here: every operation cancels the guard before it begins.
        CancelToken guard;
        lateAnswerGuard = guard;
        LateCopyAnswerGuard::run(session, owed, d.sleeper, d.clock, guard);
    }
}

// ---- Verification and paste-back ----

QCoro::Task<TextCorrectionApplicationResult> TextInsertionEngine::Core::applyCorrection(TextCorrectionTarget target,
                                                                                        QString corrected,
                                                                                        CancelToken token,
                                                                                        std::function<void()> landedLate)
{
    const LatencyInterval interval("ApplyCorrection", d.clock);
    cancelLateAnswerGuard();
    co_await paster.flushRestore();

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
        inPlaceField = co_await inPlace.locate(inPlace.focusedElement(capturedPID), target.text, !fullText,
                                               d.readiness.supportsRendererAccessibility(*application));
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
    copy.session = co_await PasteboardCopySession::begin(d.pasteboard);
    copy.token = token;
    copy.verifies = true;
    // From here on, a key the user types may change the field after we have looked at it.
    const quint64 userKeysBefore = d.keystrokePoster.userKeyPresses();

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
    // The paste would replace what the user typed since the verification: leave the field to them.
    if (d.keystrokePoster.userKeyPresses() != userKeysBefore) {
        finish(copy.session);
        qCInfo(lcInsertion) << "Correction cancelled because the user typed while it was verified";
        co_return TextCorrectionApplicationResult::selectedTextChanged;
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
    // A late paste that got the user's content instead of ours: the field is put back, where it can be read.
    const std::function<void(QString)> missedLate = [engine = weak_from_this(), field, original = target.text,
                                                     settled = std::make_shared<bool>(false)](const QString &usersText) {
        if (field && !*settled)
            putBackMissedPaste(engine, *field, original, usersText, settled);
    };
    const int lateCopyAnswers = target.diagnostics.unansweredCopies + copy.session->unansweredCopies();
    if (copy.token.isCancelled())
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
        co_return TextCorrectionApplicationResult::selectedTextChanged;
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
        const std::optional<bool> holds = co_await unreadFieldHolds(capturedPID, corrected, fullText, token);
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
                                                                            CancelToken token)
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
    if (reads || !wholeField)
        co_return reads;
    // Nothing reads it: a Copy of the whole field tells, with the user's clipboard put back after it.
    co_await paster.flushRestore();
    CopyRound copy;
    copy.session = co_await PasteboardCopySession::begin(d.pasteboard);
    copy.token = token;
    copy.verifies = true;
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
    using Outcome = InPlaceCorrection::Outcome;
    const qint32 capturedPID = target.appPID;
    KeystrokePoster &poster = d.keystrokePoster;
    // From here on, whatever the user does is theirs: a key, a click, the focus moved elsewhere.
    InPlaceCorrection::UserGuard guard{&poster, poster.userKeyPresses(), poster.userPointerPresses(), [this, capturedPID] {
                                           const auto front = targetApplication.frontmost();
                                           return front && front->processIdentifier == capturedPID;
                                       }};
    const qint64 changeCount = d.pasteboard.changeCount();
    CopyRound copy;
    // The user's clipboard, read whole before the first change: a part of ours, or a manager's copy of
    // our selection, takes its place meanwhile.
    copy.session = co_await PasteboardCopySession::begin(d.pasteboard);
    copy.token = token;
    QStringList selected{target.text};
    inPlaceRound = copy;
    const Outcome made = co_await inPlace.apply(field, target.text, corrected, guard, copy, &selected);
    inPlaceRound.reset();
    // Nothing changed where the words stand (or the application refused the first change: a selection
    // Chromium cannot make past some emoji sequences): the field's own rich text, with the words changed.
    if (made == Outcome::cannotPlace || made == Outcome::tooManyChanges || made == Outcome::refused)
        co_return std::nullopt;
    const double delay = PasteRestoreDelay::delay(target.diagnostics.slowestCopyAnswer, target.diagnostics.unansweredCopies);
    // A part fetched late is one change of several: it is not the correction landing whole.
    co_await paster.finishParts(copy, changeCount, delay, selected);
    const auto after = targetApplication.frontmost();
    if (!after || after->processIdentifier != capturedPID)
        co_return made == Outcome::userActedMidway ? TextCorrectionApplicationResult::partlyApplied
                                                   : TextCorrectionApplicationResult::applicationChanged;
    switch (made) {
    case Outcome::applied:
        co_return TextCorrectionApplicationResults::applied(copy.session->snapshot().loss());
    case Outcome::fieldChanged:
        co_return TextCorrectionApplicationResult::selectedTextChanged;
    case Outcome::userActedFirst:
        co_return TextCorrectionApplicationResult::interruptedByUser;
    case Outcome::userActedMidway:
        co_return TextCorrectionApplicationResult::partlyApplied;
    case Outcome::unconfirmed:
        co_return TextCorrectionApplicationResult::pasteUnconfirmed;
    case Outcome::cannotPlace:
    case Outcome::tooManyChanges:
    case Outcome::refused:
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

QCoro::Task<void> TextInsertionEngine::Core::putBackMissedPaste(std::weak_ptr<Core> engine,
                                                                PasteLandingCheck::Field field, QString original,
                                                                QString usersText, std::shared_ptr<bool> settled)
{
    // The application applies what it fetched in its own time.
    for (double waited = 0; !*settled; waited += missedPasteSettlePoll) {
        const std::shared_ptr<Core> core = engine.lock();
        if (!core)
            co_return;
        const PasteLandingCheck::PutBack outcome = core->landing.putBack(field, original, usersText);
        if (outcome == PasteLandingCheck::PutBack::putBack)
            qCInfo(lcInsertion) << "A late paste put the user's clipboard where the correction was owed; the field "
                                   "was put back as it was";
        if (outcome != PasteLandingCheck::PutBack::unchanged) {
            *settled = true;
            co_return;
        }
        if (waited >= missedPasteSettleBound)
            co_return;
        Sleeper &sleeper = core->d.sleeper;
        co_await sleeper.sleepUnlessCancelled(missedPasteSettlePoll, CancelToken());
    }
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

bool TextInsertionEngine::hasPendingRestore() const { return m_core->paster.hasPendingRestore(); }

} // namespace qorvel
