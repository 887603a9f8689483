#pragma once

#include "capture/CommandKeystrokes.h"
#include "capture/CorrectionPaste.h"
#include "capture/FocusedTextInputInspection.h"
#include "capture/KeyboardCopy.h"
#include "capture/PasteRestoreScheduler.h"
#include "capture/TerminalSelectionRoad.h"
#include "core/CancelToken.h"
#include "core/Clock.h"
#include "core/Sleeper.h"
#include "model/PhysicalKeyboardLayout.h"
#include "model/TextTargetProviding.h"
#include "platform/RunningApplication.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace qorvel {

class ChromeAccessibilityReadiness;
class KeyboardLayout;
class KeystrokePoster;
class Pasteboard;
class PasteboardCopySession;
class SecureInput;
class Workspace;

// Reaches the focused text field of another application without reading it through accessibility:
// the application itself hands the text over through Copy, and takes the correction back through
// Paste. The user's clipboard is snapshotted around every use and put back afterwards. Two roads:
// a text field's (keyboard copy, verification, paste) and a terminal's (TerminalSelectionRoad).
class TextInsertionEngine final : public QObject, public TextTargetProviding {
    Q_OBJECT
public:
    struct Dependencies {
        Pasteboard &pasteboard;
        // The selection terminals paste on Shift+Insert (PRIMARY).
        Pasteboard &primarySelection;
        KeystrokePoster &keystrokePoster;
        KeyboardLayout &keyboardLayout;
        Workspace &workspace;
        // Inspects the focus, giving a Chromium renderer its time; shared with the early warm-up.
        ChromeAccessibilityReadiness &readiness;
        // Another program's keyboard grab: every key would go to it.
        SecureInput &secureInput;
        Sleeper &sleeper;
        UptimeClock &clock;
        // This process: it is never a target.
        qint32 ownProcessIdentifier;
    };

    // Waits of one capture or verification, in seconds.
    static constexpr double fullFieldCopyWait = KeyboardCopy::fullFieldCopyWait;
    static constexpr double pollInterval = KeyboardCopy::pollInterval;
    static constexpr double emptyReadRetryWindow = KeyboardCopy::emptyReadRetryWindow;
    static constexpr double retryCopyPause = KeyboardCopy::retryCopyPause;
    static constexpr double reselectPause = KeyboardCopy::reselectPause;
    static constexpr double verificationCopyWait = KeyboardCopy::verificationCopyWait;
    static constexpr double lateVerificationAnswerWait = KeyboardCopy::lateVerificationAnswerWait;
    static constexpr double pastePause = CorrectionPaste::pastePause;
    // At the application's end, how long an answer still owed to a Copy of ours is waited for.
    static constexpr double lateAnswerWaitAtEnd = 2.0;
    static constexpr double selectionPasteRestoreDelay = TerminalSelectionRoad::selectionPasteRestoreDelay;

    // The private type that marks our own paste item and the sentinel put up before a Copy.
    static QString transientPasteboardType();

    // `keyboardLayout` is called afresh before every command keystroke.
    TextInsertionEngine(std::function<PhysicalKeyboardLayout()> keyboardLayout, Dependencies dependencies,
                        QObject *parent = nullptr);
    ~TextInsertionEngine() override;

    QCoro::Task<TextCorrectionCaptureResult> captureTarget(CancelToken token = {}) override;
    QCoro::Task<TextCorrectionApplicationResult> applyCorrection(TextCorrectionTarget target, QString corrected,
                                                                 CancelToken token = {},
                                                                 std::function<void()> landedLate = {}) override;
    // Nothing to do: the selection is left as the user made it.
    void restoreSelectionAfterUnchangedCorrection(const TextCorrectionTarget &target) override;
    void endAfterCurrentStep() override;
    QCoro::Task<void> finishPendingWork() override;

    // A clipboard restore planned after a paste has not run yet.
    bool hasPendingRestore() const;
    // Ends what watches the clipboard after the last operation (a late Copy answer still owed, a late
    // paste still served), as the next operation would.
    void stopWatching();

    class Core;

private:
    std::shared_ptr<Core> m_core;
};

} // namespace qorvel
