#include "server/routing/RequestLog.h"

#include "server/routing/Router.h"
#include "server/support/Crypto.h"

#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QSet>
#include <QUrlQuery>

#include <algorithm>

namespace qorvel::server {

namespace {

// The members of JSON and form bodies, and the query items, whose values the request log never keeps.
bool isSecretName(const QString &name)
{
    static const QSet<QString> names = {
        QStringLiteral("password"),       QStringLiteral("refreshToken"), QStringLiteral("accessToken"),
        QStringLiteral("recoveryKey"),    QStringLiteral("text"),         QStringLiteral("codeVerifier"),
        QStringLiteral("authCode"),       QStringLiteral("code"),         QStringLiteral("mfaCode"),
        QStringLiteral("reauthenticationProof"), QStringLiteral("token")};
    return names.contains(name);
}

constexpr qsizetype MaxLoggedBodyBytes = 64 * 1024;

} // namespace

QByteArray LoggedRequest::header(const QByteArray &name) const
{
    return headerValue(headers, name);
}

QJsonObject LoggedRequest::json() const
{
    return QJsonDocument::fromJson(body).object();
}

QString LoggedRequest::action() const
{
    return json().value(QStringLiteral("action")).toString();
}

QString LoggedRequest::route() const
{
    return Router::routeName(method, path, query, body);
}

RequestLog::RequestLog() : m_redactionKey(Crypto::randomBytes(32)) {}

void RequestLog::setEnabled(bool enabled)
{
    m_enabled = enabled;
    if (!enabled)
        m_requests.clear();
}

LoggedRequest RequestLog::add(const HttpRequest &request, bool quietResend)
{
    if (!m_enabled)
        return {};
    LoggedRequest entry = logged(request);
    entry.quietResend = quietResend;
    m_requests.append(entry);
    if (m_requests.size() > MaxLoggedRequests + MaxLoggedRequests / 4)
        m_requests.remove(0, m_requests.size() - MaxLoggedRequests);
    return entry;
}

int RequestLog::count(const QString &route) const
{
    return int(std::count_if(m_requests.cbegin(), m_requests.cend(), [&route](const LoggedRequest &r) {
        return !r.quietResend && r.route() == route;
    }));
}

QByteArray RequestLog::redacted(const QByteArray &secret) const
{
    return "redacted:"
           + QMessageAuthenticationCode::hash(secret, m_redactionKey, QCryptographicHash::Sha256).toHex().left(16);
}

LoggedRequest RequestLog::logged(const HttpRequest &request) const
{
    LoggedRequest entry;
    entry.method = request.method;
    entry.path = request.path;
    QUrlQuery query = request.query;
    for (const auto &[name, value] : request.query.queryItems(QUrl::FullyEncoded)) {
        if (isSecretName(name)) {
            query.removeAllQueryItems(name);
            query.addQueryItem(name, QString::fromLatin1(redacted(value.toUtf8())));
        }
    }
    entry.query = query.toString(QUrl::FullyEncoded);
    for (const auto &[name, value] : request.headers) {
        if (name.compare("Authorization", Qt::CaseInsensitive) == 0 && value.startsWith("Bearer "))
            entry.headers.append({name, "Bearer " + redacted(value.mid(7))});
        else if (name.compare("Authorization", Qt::CaseInsensitive) == 0 || name.compare("Cookie", Qt::CaseInsensitive) == 0)
            entry.headers.append({name, redacted(value)});
        else
            entry.headers.append({name, value});
    }
    entry.body = redactedBody(request);
    return entry;
}

QByteArray RequestLog::redactedBody(const HttpRequest &request) const
{
    if (request.body.isEmpty())
        return {};
    const QByteArray contentType = request.header("Content-Type").split(';').first().trimmed().toLower();
    if (contentType == "application/x-www-form-urlencoded") {
        QUrlQuery form(QString::fromUtf8(request.body));
        QUrlQuery kept;
        for (const auto &[name, value] : form.queryItems(QUrl::FullyEncoded))
            kept.addQueryItem(name, isSecretName(name) ? QString::fromLatin1(redacted(value.toUtf8())) : value);
        return kept.toString(QUrl::FullyEncoded).toUtf8().left(MaxLoggedBodyBytes);
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return redacted(request.body); // unreadable: it may hold anything
    QJsonObject object = document.object();
    bool changed = false;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (isSecretName(it.key()) && it.value().isString()) {
            it.value() = QString::fromLatin1(redacted(it.value().toString().toUtf8()));
            changed = true;
        }
    }
    const QByteArray body = changed ? QJsonDocument(object).toJson(QJsonDocument::Compact) : request.body;
    return body.left(MaxLoggedBodyBytes);
}

} // namespace qorvel::server
