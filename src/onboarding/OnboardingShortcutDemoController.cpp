#include "onboarding/OnboardingShortcutDemoController.h"

#include "core/Clock.h"
#include "core/Sleeper.h"
#include "core/Preferences.h"
#include "correction/trigger/CorrectionShortcutPreferences.h"
#include "correction/trigger/CorrectionShortcutTiming.h"
#include "model/UserFacingErrorCatalog.h"
#include "onboarding/QorvelOnboardingState.h"

#include <algorithm>

namespace qorvel {

namespace {

using CaptureFailure = UserFacingErrorCatalog::ShortcutCaptureFailure;

// The hold timer never waits less than a millisecond, as a run-loop timer would not.
constexpr double minimumTimerInterval = 0.001;

} // namespace

OnboardingShortcutDemoController::OnboardingShortcutDemoController(UserDefaults &defaults,
                                                                   ApplicationEventMonitor &events,
                                                                   const UptimeClock &uptime, Sleeper &sleeper,
                                                                   QObject *parent)
    : QObject(parent), m_defaults(defaults), m_events(events), m_uptime(uptime), m_sleeper(sleeper)
{
    // Someone who finished onboarding before already has a trigger, stored or the default one.
    m_hasChosenTrigger
        = !Preferences::correctionTriggerPreference.read(defaults).isEmpty()
        || QorvelOnboardingState::isCompleted(defaults);
}

OnboardingShortcutDemoController::~OnboardingShortcutDemoController()
{
    if (m_monitor)
        m_events.remove(*m_monitor);
    if (m_holdTimer)
        m_holdTimer->cancel();
}

void OnboardingShortcutDemoController::setSelectedRange(TextRange range)
{
    if (range == m_selectedRange)
        return;
    m_selectedRange = range;
    Q_EMIT changed();
}

void OnboardingShortcutDemoController::start()
{
    if (m_monitor)
        return;
    QPointer<OnboardingShortcutDemoController> self(this);
    m_monitor = m_events.add(ApplicationEventMonitor::Mask::keyDown | ApplicationEventMonitor::Mask::keyUp
                                 | ApplicationEventMonitor::Mask::flagsChanged,
                             [self](const ApplicationEvent &event) { return self && self->handle(event); });
}

void OnboardingShortcutDemoController::stop()
{
    if (m_monitor) {
        m_events.remove(*m_monitor);
        m_monitor.reset();
    }
    resetGestureState();
    if (m_isCapturing) {
        m_isCapturing = false;
        Q_EMIT changed();
    }
}

void OnboardingShortcutDemoController::activate(Exercise exercise)
{
    m_exercise = exercise;
    resetDemo();
}

void OnboardingShortcutDemoController::resetDemo()
{
    m_hasSucceeded = false;
    resetGestureState();
    if (m_exercise == Exercise::selection) {
        m_selectionText = selectionSample;
        m_selectedRange = {};
        m_statusMessage = QStringLiteral("Select \u201Cleving evrything els untuched\u201D, then ")
            + gestureInstruction().toLower() + QLatin1Char('.');
    } else {
        m_demoText = wholeFieldSample;
        m_statusMessage = m_hasChosenTrigger ? gestureInstruction() + QStringLiteral(" to correct the whole field.")
                                             : QStringLiteral("Choose your correction key to try the sample.");
    }
    Q_EMIT changed();
}

void OnboardingShortcutDemoController::beginCapture()
{
    resetGestureState();
    m_isCapturing = true;
    setStatus(QStringLiteral("Press a modifier, function, navigation, or control key."));
}

void OnboardingShortcutDemoController::cancelCapture()
{
    m_isCapturing = false;
    setStatus(QStringLiteral("Key detection cancelled."));
}

void OnboardingShortcutDemoController::cancelPendingGesture()
{
    resetGestureState();
}

OnboardingShortcutDemoController::Configuration OnboardingShortcutDemoController::configuration() const
{
    return {selectedTrigger(), selectedActivation(),
            CorrectionShortcutPreferences::usesHoldAndDoubleTap(m_defaults),
            CorrectionShortcutPreferences::mainWritingMode(m_defaults)};
}

CorrectionTriggerPreference OnboardingShortcutDemoController::selectedTrigger() const
{
    return OnboardingFlowRules::selectedTrigger(m_defaults);
}

CorrectionTriggerActivation OnboardingShortcutDemoController::selectedActivation() const
{
    return OnboardingFlowRules::selectedTriggerActivation(m_defaults);
}

QString OnboardingShortcutDemoController::gestureInstruction() const
{
    return configuration().holdEnabled ? QStringLiteral("Hold or double-tap your key")
                                       : QStringLiteral("Press your configured trigger");
}

bool OnboardingShortcutDemoController::handle(const ApplicationEvent &event)
{
    if (m_isCapturing)
        return handleCapture(event);
    if (!m_hasChosenTrigger)
        return false;

    const Configuration current = configuration();
    if (!m_lastConfiguration || *m_lastConfiguration != current) {
        resetGestureState();
        m_lastConfiguration = current;
    }

    const KeyEvent &key = event.key;
    const bool isRepeat = key.type == KeyEventType::keyDown && key.isRepeat;
    const double now = m_uptime.now();

    std::optional<CorrectionShortcutAction> action;
    if (current.holdEnabled) {
        action = handleHoldAndDoubleTap(key, now, current.trigger);
        scheduleHoldIfNeeded(current);
    } else {
        // The second shortcut takes no part in the demonstration.
        const QList<CorrectionShortcutBinding> bindings{
            {CorrectionShortcutAction::primary, current.trigger, current.activation}};
        action = m_detector.handle(key.type, key.keyCode, key.modifierFlags, isRepeat, now, bindings);
    }
    if (action) {
        applyPreparedCorrection(*action);
        return true;
    }
    // Presses of a key-down trigger never reach the window, detected or not.
    return key.type == KeyEventType::keyDown && current.trigger.keyDownCode() == key.keyCode
        && !(key.modifierFlags & CorrectionShortcutTiming::blockingKeyDownModifiers);
}

bool OnboardingShortcutDemoController::handleCapture(const ApplicationEvent &event)
{
    const auto trigger = CorrectionTriggerPreference::fromCaptureEvent(event.key);
    if (!trigger) {
        if (event.key.type == KeyEventType::keyDown)
            setStatus(UserFacingErrorCatalog::shortcutCapture(CaptureFailure::trialTypingKey));
        return true;
    }
    const auto alternate = CorrectionShortcutPreferences::alternate(m_defaults);
    if (alternate && CorrectionShortcutPreferences::conflicts(*trigger, *alternate)) {
        setStatus(UserFacingErrorCatalog::shortcutCapture(CaptureFailure::trialKeyInUse));
        return true;
    }
    m_hasChosenTrigger = true;
    m_isCapturing = false;
    Preferences::correctionTriggerPreference.write(m_defaults, trigger->storageValue());
    resetDemo();
    setStatus(QStringLiteral("Trigger set to ") + trigger->title + QStringLiteral(". Try it now."));
    return true;
}

std::optional<CorrectionShortcutAction> OnboardingShortcutDemoController::handleHoldAndDoubleTap(
    const KeyEvent &key, double now, const CorrectionTriggerPreference &trigger)
{
    const bool isRepeat = key.type == KeyEventType::keyDown && key.isRepeat;
    return m_holdDetector.handle(key.type, key.keyCode, key.modifierFlags, isRepeat, now, trigger);
}

void OnboardingShortcutDemoController::resetGestureState()
{
    if (m_holdTimer) {
        m_holdTimer->cancel();
        m_holdTimer.reset();
    }
    m_detector.reset();
    m_holdDetector.reset();
    m_lastConfiguration.reset();
}

void OnboardingShortcutDemoController::scheduleHoldIfNeeded(const Configuration &configuration)
{
    const auto deadline = m_holdDetector.holdDeadline();
    if (!deadline) {
        if (m_holdTimer) {
            m_holdTimer->cancel();
            m_holdTimer.reset();
        }
        return;
    }
    if (m_holdTimer)
        return;
    CancelToken token;
    m_holdTimer = token;
    runHoldTimer(QPointer(this), &m_sleeper, std::max(*deadline - m_uptime.now(), minimumTimerInterval),
                 configuration, token);
}

QCoro::Task<void> OnboardingShortcutDemoController::runHoldTimer(QPointer<OnboardingShortcutDemoController> self,
                                                                 Sleeper *sleeper, double interval,
                                                                 Configuration configuration, CancelToken token)
{
    const bool ranOut = co_await sleeper->sleepUnlessCancelled(interval, token);
    if (!ranOut || !self)
        co_return;
    self->holdTimerFired(configuration);
}

void OnboardingShortcutDemoController::holdTimerFired(const Configuration &configuration)
{
    // It has fired: forget it without cancelling.
    m_holdTimer.reset();
    if (m_isCapturing || configuration != this->configuration()) {
        resetGestureState();
        return;
    }
    if (m_holdDetector.consumed || !m_holdDetector.pressedAt) {
        scheduleHoldIfNeeded(configuration);
        return;
    }
    if (const auto action = m_holdDetector.advance(m_uptime.now())) {
        applyPreparedCorrection(*action);
        return;
    }
    scheduleHoldIfNeeded(configuration);
}

void OnboardingShortcutDemoController::applyPreparedCorrection(CorrectionShortcutAction action)
{
    if (m_hasSucceeded) {
        setStatus(QStringLiteral("Shortcut detected again. The sample is already corrected."));
        return;
    }
    const QString modeTitle = action.writingMode(configuration().mode).title();
    if (m_exercise == Exercise::wholeField) {
        m_demoText = wholeFieldCorrected;
        m_hasSucceeded = true;
        setStatus(modeTitle + QStringLiteral(" detected. Sample corrected."));
        return;
    }
    const auto result = OnboardingSelectionExercise::correct(m_selectionText, m_selectedRange);
    if (!result) {
        setStatus(QStringLiteral("Select \u201Cleving evrything els untuched\u201D, then try again."));
        return;
    }
    m_selectionText = result->text;
    m_selectedRange = result->selectedRange;
    m_hasSucceeded = true;
    setStatus(modeTitle + QStringLiteral(" detected. Only the selection changed."));
}

void OnboardingShortcutDemoController::setStatus(const QString &message)
{
    m_statusMessage = message;
    Q_EMIT changed();
}

} // namespace qorvel
