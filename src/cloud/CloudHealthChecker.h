#pragma once

#include <QCoroTask>
#include <QObject>
#include <QUrl>

#include <memory>
#include <optional>

namespace qorvel {

class HttpTransport;
class UptimeClock;

// Whether the correction service answers: at most one probe at a time, and a completed probe's
// answer reused for `minimumInterval` seconds unless a check is forced. A failure is only logged.
// Main thread.
class CloudHealthChecker : public QObject {
    Q_OBJECT
public:
    CloudHealthChecker(double minimumInterval, HttpTransport &transport, const UptimeClock &clock,
                       QObject *parent = nullptr);
    ~CloudHealthChecker() override;

    // A check while a probe runs joins it, forced or not.
    QCoro::Task<bool> check(QUrl url, bool force);

private:
    struct Probe;
    static QCoro::Task<void> runProbe(HttpTransport &transport, QUrl url, std::shared_ptr<Probe> probe);

    double m_minimumInterval;
    HttpTransport &m_transport;
    const UptimeClock &m_clock;
    std::optional<double> m_lastCheckAt; // none: never, so the first check always probes
    bool m_lastResult = true;
    std::shared_ptr<Probe> m_inFlight;
};

} // namespace qorvel
