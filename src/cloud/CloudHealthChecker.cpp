#include "cloud/CloudHealthChecker.h"

#include "cloud/CompletionSignal.h"
#include "core/Clock.h"
#include "core/Logging.h"
#include "core/Sleeper.h"
#include "foundation/HttpTransport.h"
#include "model/NetworkError.h"

#include <QPointer>

namespace qorvel {

struct CloudHealthChecker::Probe {
    bool result = false;
    CompletionSignal done;
    // Ends the request when the checker goes first.
    CancelToken stop;
};

CloudHealthChecker::CloudHealthChecker(double minimumInterval, HttpTransport &transport, const UptimeClock &clock,
                                       QObject *parent)
    : QObject(parent), m_minimumInterval(minimumInterval), m_transport(transport), m_clock(clock)
{
}

CloudHealthChecker::~CloudHealthChecker()
{
    if (m_inFlight)
        m_inFlight->stop.cancel();
}

QCoro::Task<bool> CloudHealthChecker::check(QUrl url, bool force)
{
    QPointer<CloudHealthChecker> self(this);
    std::shared_ptr<Probe> probe = m_inFlight;
    const bool started = !probe;
    if (started) {
        if (!force && m_lastCheckAt && m_clock.now() - *m_lastCheckAt < m_minimumInterval)
            co_return m_lastResult;
        probe = std::make_shared<Probe>();
        m_inFlight = probe;
        runProbe(m_transport, std::move(url), probe);
    }
    co_await probe->done.wait();
    const bool healthy = probe->result;
    // Only the caller that started the probe records its answer.
    if (started && self && self->m_inFlight == probe) {
        self->m_inFlight.reset();
        self->m_lastCheckAt = self->m_clock.now();
        self->m_lastResult = healthy;
    }
    co_return healthy;
}

QCoro::Task<void> CloudHealthChecker::runProbe(HttpTransport &transport, QUrl url, std::shared_ptr<Probe> probe)
{
    HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.timeoutSeconds = 5;
    bool healthy = false;
    try {
        const HttpResponse response = co_await transport.send(std::move(request), probe->stop);
        healthy = response.status == 200;
        if (!healthy)
            qCInfo(logCategory("CloudHealth")) << "Cloud health returned HTTP" << response.status;
    } catch (const NetworkError &error) {
        qCInfo(logCategory("CloudHealth")) << "Cloud health request failed: URL error" << int(error.code());
    } catch (const std::exception &error) {
        qCInfo(logCategory("CloudHealth")) << "Cloud health request failed:" << error.what();
    }
    probe->result = healthy;
    probe->done.finish();
}

} // namespace qorvel
