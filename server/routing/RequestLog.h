#pragma once

#include "server/http/HttpMessage.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>

namespace qorvel::server {

struct LoggedRequest {
    QByteArray method;
    QString path;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QByteArray header(const QByteArray &name) const;   // case-insensitive, empty when absent
    QJsonObject json() const;                          // the body as a JSON object, empty when it is not one
    QString action() const;                            // "action" member of an auth request
    QString route() const;                             // the route name scripts and counts use
    QString query;                                     // the query of the request target, undecoded
    // Qt sends a request again by itself, up to twice, when the connection closes before any byte of
    // the reply: those copies of a dropped request are dropped too, logged with this flag, and left
    // out of count().
    bool quietResend = false;
};

// The request log, for tests: off until asked for, bounded to the last MaxLoggedRequests, and without
// secrets: passwords, tokens, codes, recovery keys, texts and credentials are kept as redacted(value),
// which tests can compare.
class RequestLog {
public:
    RequestLog();

    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }
    // The request as kept; nothing is kept while the log is off.
    LoggedRequest add(const HttpRequest &request, bool quietResend);
    QList<LoggedRequest> requests() const { return m_requests; }
    // Requests of the route, quiet resends left out.
    int count(const QString &route) const;
    void clear() { m_requests.clear(); }
    QByteArray redacted(const QByteArray &secret) const;

    static constexpr int MaxLoggedRequests = 2000;

private:
    LoggedRequest logged(const HttpRequest &request) const;
    QByteArray redactedBody(const HttpRequest &request) const;

    bool m_enabled = false;
    QByteArray m_redactionKey;
    QList<LoggedRequest> m_requests;
};

} // namespace qorvel::server

Q_DECLARE_METATYPE(qorvel::server::LoggedRequest)
