#pragma once

// The engine's own state and operations, shared by its capture (TextInsertionEngine.cpp) and its
// paste-back (TextInsertionEngineApply.cpp); no other file includes this.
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

namespace TextInsertionEngineParts {

inline const QLoggingCategory &lcInsertion() { return logCategory("TextInsertion"); }
inline const QLoggingCategory &lcLatency() { return logCategory("InsertionLatency"); }

inline constexpr auto captureFailure = &TargetApplication::captureFailure;

inline const QList<EditingStep> pasteSteps{EditingStep::paste};
inline const QList<EditingStep> fullFieldPasteSteps{EditingStep::selectAll, EditingStep::paste};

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

} // namespace TextInsertionEngineParts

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
    // Set once the late-answer guard last started has ended.
    std::shared_ptr<bool> lateAnswerGuardEnded;
    // The clipboard round of a correction being made where the words stand, while it runs.
    std::optional<CopyRound> inPlaceRound;
    // Fired once the application is to end (see CopyRound::ending).
    CancelToken ending;
    // The last capture's use of the clipboard, until its correction comes back, and when it ended.
    std::shared_ptr<PasteboardCopySession> captureSession;
    double captureEndedAt = 0;

    QCoro::Task<TextCorrectionCaptureResult> captureTarget(CancelToken token);
    QCoro::Task<TextCorrectionApplicationResult> applyCorrection(TextCorrectionTarget target, QString corrected,
                                                                 CancelToken token, std::function<void()> landedLate);
    // What the user pressed at the capture, the same as nothing since it once checked; a target made
    // otherwise starts its guard now.
    UserGuard guardSinceCapture(const TextCorrectionTarget &target, std::function<bool()> applicationFocused = {})
    {
        if (!target.userPressesAtCapture)
            return UserGuard::from(d.keystrokePoster, std::move(applicationFocused));
        return {&d.keystrokePoster, target.userPressesAtCapture->first, target.userPressesAtCapture->second,
                std::move(applicationFocused)};
    }
    // Whether the user has pressed a key or a button, or holds a key, since the guard began.
    static std::function<bool()> userActedSince(UserGuard guard)
    {
        return [guard] { return guard.userActed(); };
    }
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
        qCWarning(TextInsertionEngineParts::lcInsertion).noquote() << "No key types the command letters on the keyboard layout"
                                         << d.keyboardLayout.currentIdentifier().value_or(QStringLiteral("unknown"));
        return TextInsertionEngineParts::captureFailure(TextCorrectionCaptureFailure::keyboardLayoutUnsupported,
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
                                                      CancelToken token, std::function<bool()> userActed);
    // Corrects a rich field where its words stand; none when the field's rich text is to be pasted.
    QCoro::Task<std::optional<TextCorrectionApplicationResult>> applyInPlace(const TextCorrectionTarget &target,
                                                                             std::shared_ptr<const InPlaceField> field,
                                                                             QString corrected, CancelToken token);
    // A session over the user's clipboard for the correction of `target`.
    QCoro::Task<std::shared_ptr<PasteboardCopySession>> userClipboardSession(const TextCorrectionTarget &target);
    // Puts the user's clipboard back, and keeps it so while a Copy left unanswered may still land.
    // `owedBefore`: Copies of the capture still unanswered, whose answers may come after this session's.
    void finish(const std::shared_ptr<PasteboardCopySession> &session, int owedBefore = 0);
    static QCoro::Task<void> noteEnd(QCoro::Task<void> task, std::shared_ptr<bool> ended);
    // The application fetched the paste after it was reported unconfirmed: where it went in beside
    // the text it replaces, that text is taken out, as for a paste fetched in time; once the field
    // holds the correction, the landing is told.
    static QCoro::Task<void> settleLatePaste(std::weak_ptr<Core> engine, PasteLandingCheck::Field field,
                                             QString original, QString corrected,
                                             std::shared_ptr<LatePasteLanding> late);
};

} // namespace qorvel
