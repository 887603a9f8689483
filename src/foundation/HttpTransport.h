#pragma once

#include "core/CancelToken.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace qorvel {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// What one exchange told about its connection. Instants are seconds of a monotonic clock; what the
// transport cannot observe stays absent.
struct HttpTransactionMetrics {
    std::optional<double> connectStart;
    std::optional<double> connectEnd;
    std::optional<double> secureConnectionStart;
    std::optional<double> secureConnectionEnd;
    bool reusedConnection = false;
    std::optional<QString> networkProtocolName;
};

// The exchanges of one finished request, oldest first.
struct HttpTaskMetrics {
    QList<HttpTransactionMetrics> transactionMetrics;
};

// Told the connection facts of each finished request it is attached to.
class HttpTaskMetricsDelegate {
public:
    virtual ~HttpTaskMetricsDelegate() = default;
    virtual void didFinishCollecting(const HttpTaskMetrics &metrics) = 0;
};

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    // The whole exchange, connection included; past it the request ends as timed out.
    double timeoutSeconds = 60;
    // Told the connection facts when the request ends, answered or not; none by default.
    std::shared_ptr<HttpTaskMetricsDelegate> metricsDelegate;
    // The most body bytes the answer may carry: reading stops as soon as it goes over. The service
    // answers with small JSON records, so a megabyte leaves ample room.
    static constexpr qint64 defaultMaximumResponseBytes = 1 << 20;
    qint64 maximumResponseBytes = defaultMaximumResponseBytes;

    QByteArray header(const QByteArray &name) const;
};

struct HttpResponse {
    // Every HTTP status is an answer, redirects included: nothing is followed.
    int status = 0;
    HttpHeaders headers;
    // Empty when the body went over the request's limit: it was not read on, so the answer reads as
    // a malformed one wherever a body is expected.
    QByteArray body;

    // The first value of a header, matched without regard to case; empty when absent.
    QByteArray header(const QByteArray &name) const;
};

// One HTTPS exchange. `send` returns any HTTP answer; a request that gets none throws NetworkError
// with its URL error code (timedOut for its own time-out), and a cancelled one CancellationError.
class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    virtual QCoro::Task<HttpResponse> send(HttpRequest request, CancelToken token = {}) = 0;
};

} // namespace qorvel
