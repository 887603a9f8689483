#pragma once

#include "core/CancelToken.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QUrl>

namespace qorvel {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    // The whole exchange, connection included; past it the request ends as timed out.
    double timeoutSeconds = 60;

    QByteArray header(const QByteArray &name) const;
};

struct HttpResponse {
    // Every HTTP status is an answer, redirects included: nothing is followed.
    int status = 0;
    HttpHeaders headers;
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
