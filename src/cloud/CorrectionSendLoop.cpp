#include "cloud/CorrectionSendLoop.h"

#include "cloud/CorrectionNetworkRetryPolicy.h"
#include "cloud/QorvelCorrectionWire.h"
#include "core/Clock.h"
#include "core/Logging.h"
#include "core/Sleeper.h"
#include "model/NetworkError.h"

#include <algorithm>

namespace qorvel {

namespace {

const QLoggingCategory &cloudLog() { return logCategory("Cloud"); }

} // namespace

CorrectionSendLoop::CorrectionSendLoop(std::shared_ptr<HttpTransport> transport, Sleeper &sleeper,
                                       const UptimeClock &clock, QObject *parent)
    : QObject(parent), m_transport(std::move(transport)), m_sleeper(sleeper), m_clock(clock)
{
}

std::function<QCoro::Task<HttpResponse>(HttpRequest)> CorrectionSendLoop::sender(double deadline, CancelToken token)
{
    QPointer<CorrectionSendLoop> self(this);
    return [self, deadline, token](HttpRequest attempt) -> QCoro::Task<HttpResponse> {
        if (!self)
            throw CancellationError();
        return self->run(std::move(attempt), deadline, token);
    };
}

QCoro::Task<HttpResponse> CorrectionSendLoop::run(HttpRequest request, double deadline, CancelToken token)
{
    namespace Wire = QorvelCorrectionWire;
    QPointer<CorrectionSendLoop> self(this);
    const std::shared_ptr<HttpTransport> transport = m_transport;
    Sleeper &sleeper = m_sleeper;
    const UptimeClock &clock = m_clock;
    // Every end of the run leaves its count, whichever way it ends.
    CorrectionNetworkRetryPolicy policy;
    if (!transport) {
        storeRetries(self, policy);
        throw NetworkError(URLErrorCode::cannotConnectToHost);
    }

    for (;;) {
        const double now = clock.now();
        if (now >= deadline) {
            storeRetries(self, policy);
            throw NetworkError(URLErrorCode::timedOut);
        }
        HttpRequest attempt = request;
        attempt.timeoutSeconds = std::clamp(deadline - now, 1.0, attemptTimeoutCapSeconds);

        std::optional<HttpResponse> reply;
        std::optional<double> wait;
        try {
            reply = co_await transport->send(std::move(attempt), token);
        } catch (const NetworkError &error) {
            wait = policy.transportRetryDelay(error.code(), std::max(0.0, deadline - clock.now()));
            if (!wait) {
                storeRetries(self, policy);
                throw;
            }
            qCInfo(cloudLog(), "Cloud correction transport retry=%d; code=%d", policy.transportRetries,
                   int(error.code()));
        } catch (...) {
            storeRetries(self, policy);
            throw;
        }

        if (reply) {
            const double remaining = std::max(0.0, deadline - clock.now());
            const std::optional<qint64> retryAfter = Wire::unsignedSeconds(reply->header("Retry-After"));
            if (reply->status == 425) {
                wait = policy.processingRetryDelay(retryAfter, remaining);
                if (wait)
                    qCInfo(cloudLog(), "Cloud correction still processing; replay poll=%d", policy.processingPolls);
            }
            if (!wait) {
                wait = policy.safeHTTPRetryDelay(reply->status, reply->header("X-Qorvel-Retry-Safe"), retryAfter,
                                                 remaining);
                if (wait)
                    qCInfo(cloudLog(), "Cloud correction safe HTTP retry=%d; status=%d", policy.safeHTTPRetries,
                           reply->status);
            }
            if (!wait) {
                storeRetries(self, policy);
                co_return std::move(*reply);
            }
        }

        try {
            co_await sleeper.sleep(*wait, token);
        } catch (...) {
            storeRetries(self, policy);
            throw;
        }
        if (!self)
            throw CancellationError();
    }
}

void CorrectionSendLoop::storeRetries(const QPointer<CorrectionSendLoop> &self, const CorrectionNetworkRetryPolicy &policy)
{
    if (self)
        self->m_lastRetries = policy.countedRetries();
}

} // namespace qorvel
