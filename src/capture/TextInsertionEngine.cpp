#include "capture/TextInsertionEngine.h"

#include "capture/ChromeAccessibilityReadiness.h"
#include "capture/CopyAnswerWait.h"
#include "capture/CorrectionTargetGuard.h"
#include "model/CorrectionTextIntegrity.h"
#include "capture/ExplicitSelectionCapturePolicy.h"
#include "capture/FullFieldCapturePolicy.h"
#include "capture/FullFieldCopyRetryPolicy.h"
#include "capture/PasteRestoreDelay.h"
#include "capture/PasteboardCopySession.h"
#include "capture/PasteboardTextCandidate.h"
#include "capture/PasteboardTypes.h"
#include "capture/TextCaptureSelectionLabel.h"
#include "capture/TransientPasteboardWrite.h"
#include "core/Logging.h"
#include "platform/Pasteboard.h"
#include "platform/SecureInput.h"
#include "platform/Workspace.h"

#include <QTextBoundaryFinder>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace qorvel {

namespace {

const QLoggingCategory &lcInsertion() { return logCategory("TextInsertion"); }
const QLoggingCategory &lcLatency() { return logCategory("InsertionLatency"); }

// User-perceived characters, as log lines count them.
qint64 characterCount(const QString &text)
{
    qint64 count = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

bool isValidCandidate(const QString &text) { return !text.trimmed().isEmpty(); }

bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x85) || c == QChar(0x2028)
        || c == QChar(0x2029);
}

// A terminal may run a pasted line break as a command.
bool hasLineBreak(const QString &text) { return std::any_of(text.begin(), text.end(), isLineBreak); }

bool endsWithLineBreak(const QString &text) { return !text.isEmpty() && isLineBreak(text.back()); }

// A terminal passes pasted control characters (escape, tab, Control+C...) to its program.
bool hasControlCharacter(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

// The whole field is selected, copied and collapsed in one injection: the field is selected only
// for the instant the application takes to handle the three keys, so no key the user types can
// land on the selection and replace the field.
const QList<EditingStep> copySteps{EditingStep::copy};
const QList<EditingStep> pasteSteps{EditingStep::paste};
const QList<EditingStep> pasteSelectionSteps{EditingStep::pasteSelection};
const QList<EditingStep> fullFieldPasteSteps{EditingStep::selectAll, EditingStep::paste};
const QList<EditingStep> fullFieldCopySteps{EditingStep::selectAll, EditingStep::copy, EditingStep::collapse};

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

struct CopiedText {
    std::optional<QString> text;
    bool isRejected = false;
};

} // namespace

// Everything the engine's operations use. Operations hold it strongly while they run, so dropping the
// engine in the middle of one never leaves a coroutine with a dangling engine; the late-answer guard
// holds it weakly.
class TextInsertionEngine::Core : public std::enable_shared_from_this<TextInsertionEngine::Core> {
public:
    Core(std::function<PhysicalKeyboardLayout()> keyboardLayout, Dependencies deps)
        : d(deps), keys(deps.keyboardLayout, deps.keystrokePoster, deps.sleeper, deps.clock, std::move(keyboardLayout)),
          pasteRestore(deps.sleeper)
    {
    }

    // One capture's or verification's copies: one session, one keystroke form, one token.
    struct Copy {
        std::shared_ptr<PasteboardCopySession> session;
        KeystrokeForm form = KeystrokeForm::standard;
        CancelToken token;
    };

    Dependencies d;
    CommandKeystrokes keys;
    PasteRestoreScheduler pasteRestore;
    std::optional<CancelToken> lateAnswerGuard;

    QCoro::Task<TextCorrectionCaptureResult> captureTarget(CancelToken token);
    QCoro::Task<TextCorrectionApplicationResult> applyCorrection(TextCorrectionTarget target, QString corrected,
                                                                 CancelToken token);
    void cancelLateAnswerGuard()
    {
        if (lateAnswerGuard)
            lateAnswerGuard->cancel();
        lateAnswerGuard.reset();
    }

private:
    QCoro::Task<TextCorrectionCaptureResult> capture(const RunningApplication &application,
                                                     const FocusedTextInputInspection &inspection, bool isChromium,
                                                     Copy copy);
    QCoro::Task<std::optional<QString>> copyCurrentSelection(Copy copy, double wait, QList<EditingStep> steps);
    QCoro::Task<std::optional<QString>> copyFullFieldSelection(Copy copy, std::optional<QString> expectedText);
    QCoro::Task<std::optional<QString>> copySelectionForVerification(Copy copy);
    QCoro::Task<void> drainPendingCopyAnswers(Copy copy);
    // With `seenUserKeyPresses`, nothing is pasted once the user has pressed a key since then.
    QCoro::Task<bool> paste(QString text, Copy copy, double restoreDelay, QList<EditingStep> steps,
                            std::optional<quint64> seenUserKeyPresses);
    TextCorrectionCaptureResult captureTerminalSelection(const RunningApplication &application);
    QCoro::Task<TextCorrectionApplicationResult> applyInTerminal(TextCorrectionTarget target, QString corrected,
                                                                 qint32 capturedPID, CancelToken token);
    CopiedText copiedText();
    void finish(const std::shared_ptr<PasteboardCopySession> &session);
    std::optional<RunningApplication> frontmostTargetApplication();
    QCoro::Task<void> pause(double seconds, CancelToken token);
    static QCoro::Task<void> runLateAnswerGuard(std::weak_ptr<Core> engine, std::shared_ptr<PasteboardCopySession> session,
                                                Sleeper &sleeper, UptimeClock &clock, CancelToken token);

    static TextCorrectionCaptureResult captureFailure(TextCorrectionCaptureFailure kind,
                                                      TextCaptureFailureReason reason,
                                                      const std::optional<RunningApplication> &application)
    {
        TextCaptureFailureDetail detail;
        detail.reason = reason;
        if (application)
            detail.appBundleIdentifier = application->bundleIdentifier;
        return TextCorrectionCaptureResult::failure(kind, detail);
    }
};

// ---- Capture ----

QCoro::Task<TextCorrectionCaptureResult> TextInsertionEngine::Core::captureTarget(CancelToken token)
{
    const LatencyInterval interval("CaptureTarget", d.clock);
    cancelLateAnswerGuard();
    // A restore still pending from the last paste runs first, so the snapshot below is the user's.
    pasteRestore.flush();

    const auto application = frontmostTargetApplication();
    if (!application)
        co_return captureFailure(TextCorrectionCaptureFailure::noTextTarget,
                                 TextCaptureFailureReason::noFrontmostApplication, std::nullopt);

    const auto inspection = co_await d.readiness.inspection(*application, token);
    const auto front = frontmostTargetApplication();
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
        result = captureTerminalSelection(*application);
    } else {
        Copy copy;
        copy.session = session = std::make_shared<PasteboardCopySession>(d.pasteboard);
        copy.token = token;
        result = co_await capture(*application, *inspection, isChromium, copy);
        finish(copy.session);
    }

    TextCaptureDiagnostics &diagnostics = result.diagnostics();
    diagnostics.selectionInfo = selectionLabel(inspection->selectionState);
    diagnostics.isChromium = isChromium;
    diagnostics.unansweredCopies = session ? session->unansweredCopies() : 0;
    diagnostics.slowestCopyAnswer = session ? session->slowestAnswer() : 0.0;
    co_return result;
}

TextCorrectionCaptureResult TextInsertionEngine::Core::captureTerminalSelection(const RunningApplication &application)
{
    // A terminal passes Control+C to its program (xterm even Control+Shift+C): its selection is read
    // where it already is, with no keystroke at all.
    const auto text = d.pasteboard.focusedSelection();
    if (!text || !isValidCandidate(*text)) {
        qCInfo(lcInsertion).noquote().nospace() << "Terminal capture found no selection; bundle="
                                      << application.bundleIdentifier.value_or(QStringLiteral("none"));
        return captureFailure(TextCorrectionCaptureFailure::terminalRequiresSelection, TextCaptureFailureReason::terminal,
                              application);
    }
    // Known before anything is sent to be corrected (and charged): it could not be pasted.
    if (hasLineBreak(*text)) {
        qCInfo(lcInsertion) << "Terminal capture refused because the selection has a line break";
        return captureFailure(TextCorrectionCaptureFailure::terminalLineBreak, TextCaptureFailureReason::terminalLineBreak,
                              application);
    }
    if (FullFieldCapturePolicy::terminalPaste(application.bundleIdentifier) == FullFieldCapturePolicy::TerminalPaste::none) {
        qCInfo(lcInsertion).noquote().nospace()
            << "Terminal capture refused because no safe paste keystroke is known; bundle="
            << application.bundleIdentifier.value_or(QStringLiteral("none"));
        return captureFailure(TextCorrectionCaptureFailure::terminalPasteUnsupported,
                              TextCaptureFailureReason::terminalPasteUnsupported, application);
    }
    qCInfo(lcInsertion).nospace() << "Captured terminal selection without a keystroke; characters="
                                  << characterCount(*text);
    TextCorrectionTarget target;
    target.text = *text;
    target.appPID = application.processIdentifier;
    target.appBundleIdentifier = application.bundleIdentifier;
    target.replacementMode = TextReplacementMode::selectedText;
    target.isTerminal = true;
    return TextCorrectionCaptureResult::target(target);
}

QCoro::Task<TextCorrectionCaptureResult> TextInsertionEngine::Core::capture(const RunningApplication &application,
                                                                            const FocusedTextInputInspection &inspection,
                                                                            bool isChromium, Copy copy)
{
    auto targetOf = [&](const QString &text, TextReplacementMode mode) {
        TextCorrectionTarget target;
        target.text = text;
        target.appPID = application.processIdentifier;
        target.appBundleIdentifier = application.bundleIdentifier;
        target.replacementMode = mode;
        return TextCorrectionCaptureResult::target(target);
    };

    if (ExplicitSelectionCapturePolicy::shouldAttempt(inspection.context, inspection.selectionState)) {
        const double wait = CopyAnswerWait::explicitSelection(inspection.selectionState, isChromium);
        const auto text = co_await copyCurrentSelection(copy, wait, copySteps);
        // Many editors copy the current line, with its line break, when nothing is selected: with no
        // selection known to accessibility, such an answer proves none, and a paste over it would
        // land beside the line. The whole field is taken instead, or nothing.
        const bool mayBeCopiedLine =
            text && inspection.selectionState != FocusedTextSelectionState::nonEmpty && endsWithLineBreak(*text);
        if (mayBeCopiedLine)
            qCInfo(lcInsertion) << "Explicit copy ends with a line break and no selection is known: "
                                   "not taken for a selection";
        if (text && isValidCandidate(*text) && !mayBeCopiedLine) {
            qCInfo(lcInsertion).nospace() << "Captured explicit selection through keyboard; characters="
                                          << characterCount(*text);
            co_return targetOf(*text, TextReplacementMode::selectedText);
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
        co_return captureFailure(TextCorrectionCaptureFailure::noTextTarget, TextCaptureFailureReason::fullFieldRefused,
                                 application);
    }

    // The copy's keystrokes collapse the selection themselves, whatever the copy gave.
    const auto text = co_await copyFullFieldSelection(copy, std::nullopt);

    if (copy.token.isCancelled() || !text || !isValidCandidate(*text)) {
        if (!text)
            co_return captureFailure(TextCorrectionCaptureFailure::noTextTarget,
                                     TextCaptureFailureReason::copyUnanswered, application);
        co_return captureFailure(TextCorrectionCaptureFailure::noTextTarget, TextCaptureFailureReason::copyEmpty,
                                 application);
    }
    if (!FullFieldCapturePolicy::isWithinAutomaticCharacterLimit(*text)) {
        qCInfo(lcInsertion).nospace()
            << "Automatic full-field capture refused because it exceeds the character limit; characters="
            << characterCount(*text);
        co_return captureFailure(TextCorrectionCaptureFailure::automaticTextTooLong,
                                 TextCaptureFailureReason::textTooLong, application);
    }
    qCInfo(lcInsertion).nospace() << "Captured complete field through keyboard; characters=" << characterCount(*text);
    co_return targetOf(*text, TextReplacementMode::fullText);
}

QCoro::Task<std::optional<QString>> TextInsertionEngine::Core::copyCurrentSelection(Copy copy, double wait,
                                                                                   QList<EditingStep> steps)
{
    const qint64 reference = copy.session->prepareForCopy();
    const bool copySent = co_await keys.send(steps, copy.form, copy.token);
    if (!copySent)
        co_return std::nullopt;

    const double start = d.clock.now();
    while (d.pasteboard.changeCount() == reference && d.clock.now() - start < wait && !copy.token.isCancelled())
        co_await pause(pollInterval, copy.token);
    if (copy.token.isCancelled())
        co_return std::nullopt;
    if (d.pasteboard.changeCount() == reference) {
        copy.session->noteUnansweredCopy();
        co_return std::nullopt;
    }
    copy.session->noteAnswer(d.clock.now() - start);

    // Some applications take the clipboard first and offer the text a moment later.
    CopiedText read = copiedText();
    const double firstRead = d.clock.now();
    while (!read.text && !read.isRejected && d.clock.now() - firstRead < emptyReadRetryWindow
           && !copy.token.isCancelled()) {
        co_await pause(pollInterval, copy.token);
        read = copiedText();
    }
    if (read.isRejected) {
        qCInfo(lcInsertion) << "Clipboard capture refused because it represents files, not text";
        co_return std::nullopt;
    }
    co_return read.text;
}

CopiedText TextInsertionEngine::Core::copiedText()
{
    Pasteboard::TypesAndText item = d.pasteboard.typesAndText();
    if (PasteboardTextCandidate::isRejected(item.types))
        return {std::nullopt, true};
    return {std::move(item.text), false};
}

QCoro::Task<std::optional<QString>> TextInsertionEngine::Core::copyFullFieldSelection(Copy copy,
                                                                                      std::optional<QString> expectedText)
{
    const auto first = co_await copyCurrentSelection(copy, fullFieldCopyWait, fullFieldCopySteps);

    if (expectedText) {
        if (first && CorrectionTextIntegrity::isEquivalent(*first, *expectedText))
            co_return first;
    } else if (first && isValidCandidate(*first)) {
        co_return first;
    }
    if (copy.token.isCancelled())
        co_return first;

    switch (FullFieldCopyRetryPolicy::recoveryAction(first, expectedText)) {
    case FullFieldCopyRetryPolicy::RecoveryAction::none:
        co_return first;
    case FullFieldCopyRetryPolicy::RecoveryAction::retryCopy: {
        qCDebug(lcInsertion) << "Retrying Copy after the editor delayed its full-field selection";
        co_await pause(retryCopyPause, copy.token);
        const auto second = co_await copyCurrentSelection(copy, fullFieldCopyWait, fullFieldCopySteps);
        co_return second ? second : first;
    }
    case FullFieldCopyRetryPolicy::RecoveryAction::reselect: {
        qCDebug(lcInsertion) << "Reselecting the full field after an inconsistent verification copy";
        co_await pause(reselectPause, copy.token);
        const auto second = co_await copyCurrentSelection(copy, fullFieldCopyWait, fullFieldCopySteps);
        co_return second ? second : first;
    }
    }
    co_return first;
}

void TextInsertionEngine::Core::finish(const std::shared_ptr<PasteboardCopySession> &session)
{
    session->restore();
    if (session->unansweredCopies() >= 1) {
        // The replaced guard is not cancelled here: every operation cancels the guard before it begins.
        CancelToken guard;
        lateAnswerGuard = guard;
        runLateAnswerGuard(weak_from_this(), session, d.sleeper, d.clock, guard);
    }
}

QCoro::Task<void> TextInsertionEngine::Core::runLateAnswerGuard(std::weak_ptr<Core> engine,
                                                                std::shared_ptr<PasteboardCopySession> session,
                                                                Sleeper &sleeper, UptimeClock &clock, CancelToken token)
{
    // An application that answers Copy after we stopped waiting overwrites the restored clipboard:
    // put the user's content back again, for as long as such answers may still arrive.
    const double start = clock.now();
    while (clock.now() < start + lateAnswerGuardDuration) {
        const bool ranOut = co_await sleeper.sleepUnlessCancelled(lateAnswerGuardInterval, token);
        if (!ranOut || token.isCancelled())
            co_return;
        if (session->restoreAfterLateAnswer() && !engine.expired())
            qCDebug(lcInsertion) << "Restored the clipboard after a late Copy answer";
    }
}

std::optional<RunningApplication> TextInsertionEngine::Core::frontmostTargetApplication()
{
    auto application = d.workspace.frontmostApplication();
    if (application && application->processIdentifier == d.ownProcessIdentifier)
        return std::nullopt;
    return application;
}

QCoro::Task<void> TextInsertionEngine::Core::pause(double seconds, CancelToken token)
{
    // A cancelled pause ends at once; the caller's next step still runs.
    co_await d.sleeper.sleepUnlessCancelled(seconds, token);
}


// ---- Verification and paste-back ----

QCoro::Task<TextCorrectionApplicationResult> TextInsertionEngine::Core::applyCorrection(TextCorrectionTarget target,
                                                                                        QString corrected,
                                                                                        CancelToken token)
{
    const LatencyInterval interval("ApplyCorrection", d.clock);
    cancelLateAnswerGuard();
    pasteRestore.flush();

    const auto application = frontmostTargetApplication();
    if (!application || application->processIdentifier != target.appPID) {
        qCInfo(lcInsertion) << "Correction cancelled because the application changed";
        co_return TextCorrectionApplicationResult::applicationChanged;
    }
    const qint32 capturedPID = application->processIdentifier;
    if (target.isTerminal)
        co_return co_await applyInTerminal(std::move(target), std::move(corrected), capturedPID, token);
    const bool fullText = target.replacementMode == TextReplacementMode::fullText;

    Copy copy;
    copy.session = std::make_shared<PasteboardCopySession>(d.pasteboard);
    copy.token = token;
    // From here on, a key the user types may change the field after we have looked at it.
    const quint64 userKeysBefore = d.keystrokePoster.userKeyPresses();

    // Plain statements, not one conditional of two awaits: GCC 12 frees that temporary too early.
    std::optional<QString> current;
    if (fullText)
        current = co_await copyFullFieldSelection(copy, target.text);
    else
        current = co_await copySelectionForVerification(copy);
    const auto front = frontmostTargetApplication();
    const std::optional<qint32> currentPID =
        front ? std::optional<qint32>(front->processIdentifier) : std::nullopt;

    if (const auto reason = CorrectionTargetGuard::invalidationReason(capturedPID, currentPID, target.text, current)) {
        finish(copy.session);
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

    co_await drainPendingCopyAnswers(copy);
    const double delay = PasteRestoreDelay::delay(
        std::max(target.diagnostics.slowestCopyAnswer, copy.session->slowestAnswer()),
        target.diagnostics.unansweredCopies + copy.session->unansweredCopies());
    // The paste would replace what the user typed since the verification: leave the field to them.
    if (d.keystrokePoster.userKeyPresses() != userKeysBefore) {
        finish(copy.session);
        qCInfo(lcInsertion) << "Correction cancelled because the user typed while it was verified";
        co_return TextCorrectionApplicationResult::selectedTextChanged;
    }
    const bool pasted =
        co_await paste(corrected, copy, delay, fullText ? fullFieldPasteSteps : pasteSteps, userKeysBefore);
    // Typed after the check above, before the paste reached the input stream: nothing was pasted.
    if (!pasted && d.keystrokePoster.userKeyPresses() != userKeysBefore) {
        qCInfo(lcInsertion) << "Correction cancelled because the user typed while it was pasted";
        co_return TextCorrectionApplicationResult::selectedTextChanged;
    }

    const auto after = frontmostTargetApplication();
    const bool samePID = after && after->processIdentifier == capturedPID;
    if (pasted && samePID)
        co_return TextCorrectionApplicationResult::applied;
    const auto last = frontmostTargetApplication();
    if (last && last->processIdentifier == capturedPID)
        co_return TextCorrectionApplicationResult::pasteFailed;
    co_return TextCorrectionApplicationResult::applicationChanged;
}

QCoro::Task<std::optional<QString>> TextInsertionEngine::Core::copySelectionForVerification(Copy copy)
{
    const auto text = co_await copyCurrentSelection(copy, verificationCopyWait, copySteps);
    if (text)
        co_return text;
    if (copy.token.isCancelled())
        co_return std::nullopt;
    qCDebug(lcInsertion) << "Retrying the verification Copy after an unanswered attempt";
    co_return co_await copyCurrentSelection(copy, verificationCopyWait, copySteps);
}

QCoro::Task<void> TextInsertionEngine::Core::drainPendingCopyAnswers(Copy copy)
{
    // Lets an answer still on its way land before the paste item is written, not after it.
    if (copy.session->unansweredCopies() == 0)
        co_return;
    const qint64 reference = d.pasteboard.changeCount();
    const double start = d.clock.now();
    while (d.pasteboard.changeCount() == reference && d.clock.now() - start < lateVerificationAnswerWait
           && !copy.token.isCancelled())
        co_await pause(pollInterval, copy.token);
}

QCoro::Task<TextCorrectionApplicationResult> TextInsertionEngine::Core::applyInTerminal(TextCorrectionTarget target,
                                                                                        QString corrected,
                                                                                        qint32 capturedPID,
                                                                                        CancelToken token)
{
    // The terminal's selection, read again without a keystroke, must still be the captured text.
    const auto current = d.pasteboard.focusedSelection();
    const auto front = frontmostTargetApplication();
    if (!front || front->processIdentifier != capturedPID) {
        qCInfo(lcInsertion) << "Correction cancelled because the application changed";
        co_return TextCorrectionApplicationResult::applicationChanged;
    }
    if (!current || !CorrectionTextIntegrity::isEquivalent(*current, target.text)) {
        qCInfo(lcInsertion) << "Correction cancelled because the selected text changed";
        co_return TextCorrectionApplicationResult::selectedTextChanged;
    }
    if (hasLineBreak(corrected)) {
        qCInfo(lcInsertion) << "Correction not pasted because a terminal could run its line break";
        co_return TextCorrectionApplicationResult::terminalLineBreak;
    }
    if (hasControlCharacter(corrected)) {
        qCInfo(lcInsertion) << "Correction not pasted because a terminal would pass its control character on";
        co_return TextCorrectionApplicationResult::terminalPasteUnsupported;
    }
    const FullFieldCapturePolicy::TerminalPaste pasteKey = FullFieldCapturePolicy::terminalPaste(target.appBundleIdentifier);
    if (pasteKey == FullFieldCapturePolicy::TerminalPaste::none) {
        qCInfo(lcInsertion).noquote().nospace() << "Correction not pasted because no safe paste keystroke is known; bundle="
                                      << target.appBundleIdentifier.value_or(QStringLiteral("none"));
        co_return TextCorrectionApplicationResult::terminalPasteUnsupported;
    }

    // Shift+Insert pastes the primary selection: the correction is offered there, and the terminal's
    // own selection (and the clipboard, untouched) is what the user has afterwards.
    const bool throughSelection = pasteKey == FullFieldCapturePolicy::TerminalPaste::shiftInsert;
    Copy copy;
    copy.session = std::make_shared<PasteboardCopySession>(throughSelection ? d.primarySelection : d.pasteboard);
    copy.form = KeystrokeForm::terminal;
    copy.token = token;
    // At a terminal's cursor the paste replaces nothing the user typed.
    const double restoreDelay = throughSelection ? selectionPasteRestoreDelay : PasteRestoreDelay::delay(0, 0);
    const bool pasted = co_await paste(corrected, copy, restoreDelay, throughSelection ? pasteSelectionSteps : pasteSteps,
                                       std::nullopt);
    const auto after = frontmostTargetApplication();
    if (!after || after->processIdentifier != capturedPID)
        co_return TextCorrectionApplicationResult::applicationChanged;
    co_return pasted ? TextCorrectionApplicationResult::insertedAtCursor : TextCorrectionApplicationResult::pasteFailed;
}

QCoro::Task<bool> TextInsertionEngine::Core::paste(QString text, Copy copy, double restoreDelay,
                                                    QList<EditingStep> steps, std::optional<quint64> seenUserKeyPresses)
{
    if (copy.token.isCancelled()) {
        finish(copy.session);
        co_return false;
    }
    const QString marker = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    Pasteboard &pasteboard = copy.session->pasteboard();
    const TransientPasteboardWrite write =
        TransientPasteboardWrite::install(text, marker, transientPasteboardType(), pasteboard);

    const bool pasteSent = co_await keys.send(steps, copy.form, copy.token, seenUserKeyPresses);
    if (!pasteSent) {
        write.restoreIfStillOwned(copy.session->snapshot(), pasteboard);
        co_return false;
    }
    co_await pause(pastePause, copy.token);

    // Only while the clipboard still holds our item: a copy the user made meanwhile stays.
    const PasteboardSnapshot snapshot = copy.session->snapshot();
    pasteRestore.schedule(restoreDelay, [snapshot, write, &pasteboard] {
        write.restoreIfStillOwned(snapshot, pasteboard);
    });
    qCDebug(lcInsertion).nospace() << "Correction paste dispatched; clipboard restore in "
                                   << qint64(restoreDelay * 1000) << " ms";
    co_return true;
}

// ---- The engine ----

QString TextInsertionEngine::transientPasteboardType() { return PasteboardTypes::transientMarker(); }

TextInsertionEngine::TextInsertionEngine(std::function<PhysicalKeyboardLayout()> keyboardLayout,
                                         Dependencies dependencies, QObject *parent)
    : QObject(parent), m_core(std::make_shared<Core>(std::move(keyboardLayout), dependencies))
{
}

TextInsertionEngine::~TextInsertionEngine() { m_core->cancelLateAnswerGuard(); }

QCoro::Task<TextCorrectionCaptureResult> TextInsertionEngine::captureTarget(CancelToken token)
{
    const std::shared_ptr<Core> core = m_core;
    co_return co_await core->captureTarget(token);
}

QCoro::Task<TextCorrectionApplicationResult> TextInsertionEngine::applyCorrection(TextCorrectionTarget target,
                                                                                  QString corrected, CancelToken token)
{
    const std::shared_ptr<Core> core = m_core;
    co_return co_await core->applyCorrection(std::move(target), std::move(corrected), token);
}

void TextInsertionEngine::restoreSelectionAfterUnchangedCorrection(const TextCorrectionTarget &) {}

bool TextInsertionEngine::hasPendingRestore() const { return m_core->pasteRestore.isPending(); }

} // namespace qorvel
