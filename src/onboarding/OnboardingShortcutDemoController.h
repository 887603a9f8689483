#pragma once

#include "core/CancelToken.h"
#include "correction/trigger/CorrectionShortcutDetector.h"
#include "correction/trigger/HoldAndDoubleTapDetector.h"
#include "model/CorrectionTriggerActivation.h"
#include "model/CorrectionTriggerPreference.h"
#include "model/CorrectionWritingMode.h"
#include "onboarding/OnboardingRules.h"
#include "platform/ApplicationEventMonitor.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <optional>

namespace qorvel {

class Sleeper;
class UptimeClock;
class UserDefaults;

// The live trigger demonstration of the two practice steps. It watches only this application's own
// key events, lets the user record the main trigger, recognises the configured gesture with the
// engine's detectors, and answers with a canned correction: nothing is captured, nothing is sent to
// the service, no credit is spent. Main thread only.
class OnboardingShortcutDemoController : public QObject {
    Q_OBJECT
public:
    enum class Exercise { wholeField, selection };
    using TextRange = OnboardingSelectionExercise::TextRange;

    struct Configuration {
        CorrectionTriggerPreference trigger;
        CorrectionTriggerActivation activation;
        bool holdEnabled = false;
        CorrectionWritingMode mode;
        bool operator==(const Configuration &other) const
        {
            return trigger == other.trigger && activation == other.activation && holdEnabled == other.holdEnabled
                && mode == other.mode;
        }
    };

    static inline const QString wholeFieldSample
        = QStringLiteral("Qorvel corect yor speling, gramar and punctation instanly in evry app.");
    static inline const QString wholeFieldCorrected
        = QStringLiteral("Qorvel corrects your spelling, grammar, and punctuation instantly in every app.");
    static inline const QString selectionSample
        = QStringLiteral("Qorvel corrects only the text you select, leving evrything els untuched.");

    OnboardingShortcutDemoController(UserDefaults &defaults, ApplicationEventMonitor &events,
                                     const UptimeClock &uptime, Sleeper &sleeper, QObject *parent = nullptr);
    ~OnboardingShortcutDemoController() override;

    const QString &demoText() const { return m_demoText; }
    const QString &selectionText() const { return m_selectionText; }
    TextRange selectedRange() const { return m_selectedRange; }
    // The selection the user made in the exercise's field.
    void setSelectedRange(TextRange range);
    bool hasChosenTrigger() const { return m_hasChosenTrigger; }
    bool isCapturing() const { return m_isCapturing; }
    bool hasSucceeded() const { return m_hasSucceeded; }
    const QString &statusMessage() const { return m_statusMessage; }
    Exercise exercise() const { return m_exercise; }
    bool isListening() const { return m_monitor.has_value(); }
    bool hasPendingHold() const { return m_holdTimer.has_value(); }

    void start();
    void stop();
    void activate(Exercise exercise);
    void resetDemo();
    void beginCapture();
    void cancelCapture();
    void cancelPendingGesture();

    Configuration configuration() const;
    CorrectionTriggerPreference selectedTrigger() const;
    CorrectionTriggerActivation selectedActivation() const;
    QString gestureInstruction() const;

Q_SIGNALS:
    // Any published value changed.
    void changed();

private:
    // True consumes the event.
    bool handle(const ApplicationEvent &event);
    bool handleCapture(const ApplicationEvent &event);
    std::optional<CorrectionShortcutAction> handleHoldAndDoubleTap(const KeyEvent &key, double now,
                                                                    const CorrectionTriggerPreference &trigger);
    void resetGestureState();
    void scheduleHoldIfNeeded(const Configuration &configuration);
    void holdTimerFired(const Configuration &configuration);
    void applyPreparedCorrection(CorrectionShortcutAction action);
    void setStatus(const QString &message);
    static QCoro::Task<void> runHoldTimer(QPointer<OnboardingShortcutDemoController> self, Sleeper *sleeper,
                                          double interval, Configuration configuration, CancelToken token);

    UserDefaults &m_defaults;
    ApplicationEventMonitor &m_events;
    const UptimeClock &m_uptime;
    Sleeper &m_sleeper;

    QString m_demoText = wholeFieldSample;
    QString m_selectionText = selectionSample;
    TextRange m_selectedRange;
    bool m_hasChosenTrigger = false;
    bool m_isCapturing = false;
    bool m_hasSucceeded = false;
    QString m_statusMessage = QStringLiteral("Press your configured trigger to correct the sample.");

    Exercise m_exercise = Exercise::wholeField;
    std::optional<ApplicationEventMonitor::Token> m_monitor;
    CorrectionShortcutDetector m_detector;
    HoldAndDoubleTapDetector m_holdDetector;
    // The pending hold deadline's wait; cancelling it drops the timer.
    std::optional<CancelToken> m_holdTimer;
    std::optional<Configuration> m_lastConfiguration;
};

} // namespace qorvel
