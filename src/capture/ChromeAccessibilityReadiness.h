#pragma once

#include "capture/ChromiumAccessibilityWarmup.h"
#include "capture/ChromiumApplicationDetector.h"
#include "capture/ChromiumPrewarmList.h"
#include "capture/FocusedTextInputInspector.h"
#include "core/CancelToken.h"
#include "core/Clock.h"
#include "core/Sleeper.h"
#include "platform/Accessibility.h"
#include "platform/Workspace.h"

#include <QCoroTask>
#include <QObject>

#include <array>
#include <functional>
#include <optional>

namespace qorvel {

// Chromium-based applications show their web text fields to accessibility clients only once asked.
// This asks them (at capture time, and early when a known one becomes active), keeps per-process
// bookkeeping so the request is not repeated needlessly, and lets a capture in a browser wait the
// short time the renderer needs.
class ChromeAccessibilityReadiness : public QObject {
    Q_OBJECT
public:
    static constexpr double pollInterval = 0.25;
    static constexpr std::array<double, 5> earlyRequestDelays{0, 1, 2, 3, 4};
    static constexpr double earlyRequestTimeout = 1.0;

    ChromeAccessibilityReadiness(Accessibility &accessibility, Workspace &workspace, UptimeClock &clock,
                                 Sleeper &sleeper, UserDefaults &defaults, QObject *parent = nullptr);
    ~ChromeAccessibilityReadiness() override;

    // The one instance of the process, on the system's ports (its warm-up table is process-wide).
    static ChromeAccessibilityReadiness &shared();

    // The focused input of `application` (just found in front), after giving a Chromium renderer its
    // time when needed. None when the capture must stop: cancelled, the application quit or left the
    // front while it was given time, or it did not answer the inspection in time.
    QCoro::Task<std::optional<FocusedTextInputInspection>> inspection(RunningApplication application,
                                                                      CancelToken token = {});
    // Called whenever another application becomes active.
    void prewarmIfKnown(const RunningApplication &application);

    bool supportsRendererAccessibility(const RunningApplication &application)
    {
        return m_detector.supportsRendererAccessibility(application);
    }
    // Whether the application is on the accessibility bus at all. A Chromium started while the
    // desktop's accessibility was off never joins it: no request can show its pages then.
    bool isOnAccessibilityBus(const RunningApplication &application)
    {
        return !m_accessibility.applicationElement(application.processIdentifier).isNull();
    }

    ChromiumAccessibilityWarmup &warmup() { return m_warmup; }
    ChromiumPrewarmList &prewarmList() { return m_prewarmList; }
    FocusedTextInputInspector &inspector() { return m_inspector; }

    static ChromiumAccessibilityWarmup::Process process(const RunningApplication &application)
    {
        return {application.processIdentifier, application.launchDate};
    }

    // The readiness loop, its steps given as functions: `requestActivation` answers the seconds still
    // to wait; `wait` sleeps one interval and answers false when cancelled.
    static QCoro::Task<std::optional<FocusedTextInputInspection>> resolve(
        std::function<bool()> isChromium, bool waitsForReadiness,
        std::function<std::optional<FocusedTextInputInspection>()> inspect, std::function<bool()> isCurrent,
        std::function<double()> requestActivation, std::function<QCoro::Task<bool>()> wait, double pollInterval);

    // The port it inspects through.
    Accessibility &accessibility() const { return m_accessibility; }

private:
    double requestRendererAccessibility(const RunningApplication &application);
    QCoro::Task<void> sendEarlyRequest(ChromiumAccessibilityWarmup::Process process, int attempt);

    Accessibility &m_accessibility;
    Workspace &m_workspace;
    UptimeClock &m_clock;
    Sleeper &m_sleeper;
    FocusedTextInputInspector m_inspector;
    ChromiumAccessibilityWarmup m_warmup;
    ChromiumPrewarmList m_prewarmList;
    ChromiumApplicationDetector m_detector;
    CancelToken m_lifetime; // cancelled when the readiness goes, ending its early requests' waits
};

} // namespace qorvel
