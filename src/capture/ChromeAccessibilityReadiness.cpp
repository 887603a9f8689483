#include "capture/ChromeAccessibilityReadiness.h"

#include "capture/FullFieldCapturePolicy.h"
#include "core/Logging.h"

#include <QCoreApplication>
#include <QPointer>

#include <cmath>

namespace qorvel {

namespace {
const QLoggingCategory &lcInspection() { return logCategory("TextInputInspection"); }
}

ChromeAccessibilityReadiness::ChromeAccessibilityReadiness(Accessibility &accessibility, Workspace &workspace,
                                                           UptimeClock &clock, Sleeper &sleeper,
                                                           UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_accessibility(accessibility)
    , m_workspace(workspace)
    , m_clock(clock)
    , m_sleeper(sleeper)
    , m_inspector(accessibility, clock)
    , m_prewarmList(defaults)
{
}

ChromeAccessibilityReadiness::~ChromeAccessibilityReadiness()
{
    m_lifetime.cancel();
}

QCoro::Task<std::optional<FocusedTextInputInspection>> ChromeAccessibilityReadiness::resolve(
    std::function<bool()> isChromium, bool waitsForReadiness,
    std::function<std::optional<FocusedTextInputInspection>()> inspect, std::function<bool()> isCurrent,
    std::function<double()> requestActivation, std::function<QCoro::Task<bool>()> wait, double pollInterval)
{
    // The caller has just found the application in front: it is looked at again after each wait.
    std::optional<FocusedTextInputInspection> inspection = inspect();
    if (!inspection)
        co_return std::nullopt;
    if (inspection->context != FocusedElementCorrectionContext::other || !isChromium())
        co_return inspection;
    const double remaining = requestActivation();
    if (!waitsForReadiness || remaining <= 0)
        co_return inspection;
    const int polls = int(std::ceil(remaining / pollInterval));
    for (int poll = 0; poll < polls; ++poll) {
        const bool waited = co_await wait();
        if (!waited)
            co_return std::nullopt;
        if (!isCurrent())
            co_return std::nullopt;
        inspection = inspect();
        if (!inspection)
            co_return std::nullopt;
        if (inspection->context != FocusedElementCorrectionContext::other)
            co_return inspection;
    }
    co_return inspection;
}

QCoro::Task<std::optional<FocusedTextInputInspection>> ChromeAccessibilityReadiness::inspection(
    RunningApplication application, CancelToken token)
{
    QPointer<ChromeAccessibilityReadiness> self(this);
    const bool waitsForReadiness = !FullFieldCapturePolicy::shouldAttempt(FocusedElementCorrectionContext::other,
                                                                          application.bundleIdentifier);
    co_return co_await resolve(
        [&] { return self && m_detector.supportsRendererAccessibility(application); }, waitsForReadiness,
        [&]() -> std::optional<FocusedTextInputInspection> {
            if (!self)
                return std::nullopt;
            return m_inspector.inspection(application);
        },
        [&] {
            if (!self || token.isCancelled() || m_workspace.isTerminated(application))
                return false;
            const auto front = m_workspace.frontmostApplication();
            return front && front->processIdentifier == application.processIdentifier;
        },
        [&] {
            if (!self)
                return 0.0;
            const double remaining = requestRendererAccessibility(application);
            // Nothing to wait for in an application that will never show its pages.
            return isOnAccessibilityBus(application) ? remaining : 0.0;
        },
        [&]() -> QCoro::Task<bool> {
            const bool ranOut = co_await m_sleeper.sleepUnlessCancelled(pollInterval, token);
            co_return ranOut && self;
        },
        pollInterval);
}

double ChromeAccessibilityReadiness::requestRendererAccessibility(const RunningApplication &application)
{
    const ChromiumAccessibilityWarmup::Begin begin = m_warmup.begin(process(application), m_clock.now());
    if (!begin.sendRequest)
        return begin.remaining;
    if (application.bundleIdentifier && !application.bundleIdentifier->isEmpty())
        m_prewarmList.remember(*application.bundleIdentifier);
    const AXError result = m_accessibility.requestEnhancedUserInterface(application.processIdentifier, std::nullopt);
    qCInfo(lcInspection).nospace() << "Requested Chromium renderer accessibility; AX result=" << int(result);
    return begin.remaining;
}

void ChromeAccessibilityReadiness::prewarmIfKnown(const RunningApplication &application)
{
    if (!application.bundleIdentifier || application.bundleIdentifier->isEmpty()
        || application.processIdentifier == qint32(QCoreApplication::applicationPid()))
        return;
    if (!m_prewarmList.contains(*application.bundleIdentifier)
        || !m_detector.supportsRendererAccessibility(application))
        return;
    if (m_warmup.prewarm(process(application), m_clock.now()))
        sendEarlyRequest(process(application), 0);
}

QCoro::Task<void> ChromeAccessibilityReadiness::sendEarlyRequest(ChromiumAccessibilityWarmup::Process process,
                                                                 int attempt)
{
    QPointer<ChromeAccessibilityReadiness> self(this);
    for (; attempt < int(earlyRequestDelays.size()); ++attempt) {
        const bool ranOut = co_await m_sleeper.sleepUnlessCancelled(earlyRequestDelays[size_t(attempt)], m_lifetime);
        if (!ranOut || !self || !m_workspace.isRunning(process.processIdentifier, process.launchDate))
            co_return;
        const AXError result = m_accessibility.requestEnhancedUserInterface(process.processIdentifier,
                                                                            earlyRequestTimeout);
        qCInfo(lcInspection).nospace() << "Requested Chromium renderer accessibility ahead of use; attempt="
                                       << attempt + 1 << ", AX result=" << int(result);
        if (result == AXError::cannotComplete)
            continue; // after the last attempt the request is dropped
        m_warmup.prewarmDelivered(process, m_clock.now());
        co_return;
    }
}

} // namespace qorvel
