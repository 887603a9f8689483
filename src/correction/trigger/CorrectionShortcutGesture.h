#pragma once

#include "core/CancelToken.h"
#include "correction/trigger/CorrectionShortcutBinding.h"
#include "correction/trigger/CorrectionShortcutDetector.h"
#include "correction/trigger/HoldAndDoubleTapDetector.h"
#include "model/CorrectionShortcutAction.h"
#include "platform/KeyEventSource.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace qorvel {

struct CorrectionShortcutCapture;
class Sleeper;
class UptimeClock;
class UserDefaults;

// The engine's gesture timing: turns the session's key events into correction shortcuts, with the
// shortcut detector or, when the experiment is on, the hold-and-double-tap detector and its hold
// timer. A change of the shortcut preferences, correction switched off or a recorder at work resets
// the gesture under way. Main thread only.
class CorrectionShortcutGesture : public QObject {
    Q_OBJECT
public:
    static constexpr double minimumHoldDelay = 0.001;

    struct Dependencies {
        UserDefaults &defaults;
        UptimeClock &clock;
        // The hold timer waits on it.
        Sleeper &sleeper;
        CorrectionShortcutCapture &shortcutCapture;
        // Whether the engine watches the keyboard, and whether correction is switched on.
        std::function<bool()> isMonitoring;
        std::function<bool()> autoCorrect;
        // A completed shortcut.
        std::function<void(CorrectionShortcutAction)> onAction;
    };

    explicit CorrectionShortcutGesture(Dependencies dependencies, QObject *parent = nullptr);
    ~CorrectionShortcutGesture() override;

    // One key event of the session, while the engine monitors.
    void handle(const KeyEvent &event);
    // Resets the gesture when the shortcut preferences, the writing mode, the switch or the
    // recorder lock changed since last seen.
    void synchronizePreferences();
    // Forgets the gesture under way and stops its hold timer.
    void reset();

private:
    void scheduleHoldIfNeeded();
    void holdTimerFired();
    static QCoro::Task<void> runHoldTimer(QPointer<CorrectionShortcutGesture> self, Sleeper &sleeper, double delay,
                                          CancelToken token);

    Dependencies m_deps;
    CorrectionShortcutDetector m_shortcutDetector;
    HoldAndDoubleTapDetector m_experimentalDetector;
    std::optional<CancelToken> m_holdTimer;
    QList<CorrectionShortcutBinding> m_observedBindings;
    bool m_observedExperimentEnabled = false;
    QString m_observedWritingMode;
};

} // namespace qorvel
