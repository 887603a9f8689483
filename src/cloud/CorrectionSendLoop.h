#pragma once

#include "core/CancelToken.h"
#include "foundation/HttpTransport.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace qorvel {

struct CorrectionNetworkRetryPolicy;
class Sleeper;
class UptimeClock;

// The sends of one correction request within its deadline: replay polls while the service still
// prepares the correction, the one retry of a failure it marks safe, and retries of a passing
// transport failure. Main thread only.
class CorrectionSendLoop : public QObject {
    Q_OBJECT
public:
    static constexpr double attemptTimeoutCapSeconds = 34;

    // `transport` none: every run fails as if the host could not be reached.
    CorrectionSendLoop(std::shared_ptr<HttpTransport> transport, Sleeper &sleeper, const UptimeClock &clock,
                       QObject *parent = nullptr);

    // A send that runs the loop for each request it is given. Made outside the coroutines, whose
    // lambdas GCC 12 may build from the wrong copies of their captures.
    std::function<QCoro::Task<HttpResponse>(HttpRequest)> sender(double deadline, CancelToken token);
    // The last reply whatever its status. Throws NetworkError (the transport's, or timedOut once the
    // deadline has passed) or CancellationError (the token, or the loop gone).
    QCoro::Task<HttpResponse> run(HttpRequest request, double deadline, CancelToken token);

    // Retries (polls excluded) of the last run, counted at whichever end it came to.
    int lastRetries() const { return m_lastRetries; }
    void resetRetries() { m_lastRetries = 0; }

private:
    static void storeRetries(const QPointer<CorrectionSendLoop> &self, const CorrectionNetworkRetryPolicy &policy);

    std::shared_ptr<HttpTransport> m_transport;
    Sleeper &m_sleeper;
    const UptimeClock &m_clock;
    int m_lastRetries = 0;
};

} // namespace qorvel
