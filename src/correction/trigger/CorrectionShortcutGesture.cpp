#include "correction/trigger/CorrectionShortcutGesture.h"

#include "core/Clock.h"
#include "core/Preferences.h"
#include "core/Sleeper.h"
#include "correction/trigger/CorrectionShortcutCapture.h"
#include "correction/trigger/CorrectionShortcutPreferences.h"
#include "model/CorrectionWritingMode.h"

#include <algorithm>

namespace qorvel {

CorrectionShortcutGesture::CorrectionShortcutGesture(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
}

CorrectionShortcutGesture::~CorrectionShortcutGesture()
{
    if (m_holdTimer)
        m_holdTimer->cancel();
}

void CorrectionShortcutGesture::handle(const KeyEvent &event)
{
    if (m_deps.shortcutCapture.isSuppressed(m_deps.clock) || !m_deps.autoCorrect()) {
        reset();
        return;
    }
    synchronizePreferences();

    const QList<CorrectionShortcutBinding> bindings = CorrectionShortcutPreferences::bindings(m_deps.defaults);
    const double time = m_deps.clock.now();
    if (m_observedExperimentEnabled && !bindings.isEmpty()) {
        const auto action = m_experimentalDetector.handle(event.type, event.keyCode, event.modifierFlags,
                                                          event.isRepeat, time, bindings.first().trigger);
        scheduleHoldIfNeeded();
        if (action == CorrectionShortcutAction::alternate)
            m_deps.onAction(CorrectionShortcutAction::alternate);
        return;
    }
    if (const auto action = m_shortcutDetector.handle(event.type, event.keyCode, event.modifierFlags,
                                                      event.isRepeat, time, bindings))
        m_deps.onAction(*action);
}

void CorrectionShortcutGesture::synchronizePreferences()
{
    const QList<CorrectionShortcutBinding> bindings = CorrectionShortcutPreferences::bindings(m_deps.defaults);
    const bool experiment = CorrectionShortcutPreferences::usesHoldAndDoubleTap(m_deps.defaults);
    const QString writingMode = Preferences::correctionWritingMode.read(m_deps.defaults);
    if (bindings == m_observedBindings && experiment == m_observedExperimentEnabled
        && writingMode == m_observedWritingMode && m_deps.autoCorrect() && !m_deps.shortcutCapture.owner)
        return;
    // Correction switched off or a recorder at work also lands here, so every change resets.
    reset();
    m_observedBindings = bindings;
    m_observedExperimentEnabled = experiment;
    m_observedWritingMode = writingMode;
}

void CorrectionShortcutGesture::reset()
{
    if (m_holdTimer)
        m_holdTimer->cancel();
    m_holdTimer.reset();
    m_shortcutDetector.reset();
    m_experimentalDetector.reset();
}

void CorrectionShortcutGesture::scheduleHoldIfNeeded()
{
    const std::optional<double> deadline = m_experimentalDetector.holdDeadline();
    if (!deadline) {
        if (m_holdTimer)
            m_holdTimer->cancel();
        m_holdTimer.reset();
        return;
    }
    if (m_holdTimer)
        return;
    const double delay = std::max(*deadline - m_deps.clock.now(), minimumHoldDelay);
    CancelToken token;
    m_holdTimer = token;
    runHoldTimer(QPointer<CorrectionShortcutGesture>(this), m_deps.sleeper, delay, token);
}

QCoro::Task<void> CorrectionShortcutGesture::runHoldTimer(QPointer<CorrectionShortcutGesture> self, Sleeper &sleeper,
                                                          double delay, CancelToken token)
{
    const bool ranOut = co_await sleeper.sleepUnlessCancelled(delay, token);
    if (!ranOut || !self || token.isCancelled() || !self->m_holdTimer || !(*self->m_holdTimer == token))
        co_return;
    self->holdTimerFired();
}

void CorrectionShortcutGesture::holdTimerFired()
{
    m_holdTimer.reset();
    synchronizePreferences();
    if (!m_deps.isMonitoring() || !m_deps.autoCorrect() || !m_observedExperimentEnabled
        || m_deps.shortcutCapture.owner) {
        reset();
        return;
    }
    const auto action = m_experimentalDetector.advance(m_deps.clock.now());
    if (action == CorrectionShortcutAction::primary)
        m_deps.onAction(CorrectionShortcutAction::primary);
    else if (!action)
        scheduleHoldIfNeeded();
}

} // namespace qorvel
