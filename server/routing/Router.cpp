#include "server/routing/Router.h"

#include <QJsonDocument>
#include <QUrlQuery>

#include <optional>

namespace qorvel::server {

namespace {

bool isJsonContentType(const QByteArray &contentType)
{
    return contentType.split(';').first().trimmed().compare("application/json", Qt::CaseInsensitive) == 0;
}

// The body of an action: a JSON object whose members are all strings.
std::optional<QJsonObject> stringObject(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            return std::nullopt;
    }
    return object;
}

} // namespace

void Router::api(const QByteArray &method, const QString &path, Handler handler)
{
    m_apiPaths.insert(path);
    m_routes.append({method, path, false, std::move(handler)});
}

void Router::page(const QByteArray &method, const QString &path, Handler handler)
{
    m_routes.append({method, path, false, std::move(handler)});
}

void Router::pagesUnder(const QByteArray &method, const QString &prefix, Handler handler)
{
    m_routes.append({method, prefix, true, std::move(handler)});
}

void Router::actionEndpoint(const QString &path)
{
    api("POST", path, [this](const HttpRequest &request, const Answer &answer) { serveAction(request, answer); });
}

void Router::addAction(const QString &name, Action action)
{
    m_actions[name] = [action = std::move(action)](const QJsonObject &payload, const QByteArray &authorization,
                                                   const ActionDone &done) { done(action(payload, authorization)); };
}

void Router::addLaterAction(const QString &name, LaterAction action)
{
    m_actions[name] = std::move(action);
}

void Router::dispatch(const HttpRequest &request, const Answer &answer) const
{
    const bool api = m_apiPaths.contains(request.path);
    if (api && request.method == "POST" && !isJsonContentType(request.header("Content-Type")))
        return answer(errorReply(415, "unsupported_media_type"));
    for (const Route &route : m_routes) {
        const bool pathMatches = route.prefix ? request.path.startsWith(route.path) : request.path == route.path;
        if (pathMatches && (route.method.isEmpty() || route.method == request.method))
            return route.handler(request, answer);
    }
    answer(api ? errorReply(405, "method_not_allowed") : errorReply(404, "not_found"));
}

void Router::serveAction(const HttpRequest &request, const Answer &answer) const
{
    const auto payload = stringObject(request.body);
    if (!payload)
        return answer(errorReply(400, "invalid_request"));
    const QString action = stringMember(*payload, "action");
    if (const auto it = m_actions.find(action); it != m_actions.end())
        return it->second(*payload, request.header("Authorization"),
                          [answer](const JsonReply &reply) { answer(httpReply(reply)); });
    answer(errorReply(400, action.isEmpty() ? "missing_required_field" : "unsupported_action"));
}

QString Router::routeName(const QByteArray &method, const QString &path, const QString &query, const QByteArray &body)
{
    const auto action = [&body] {
        return QJsonDocument::fromJson(body).object().value(QStringLiteral("action")).toString();
    };
    if (path == QLatin1String("/api/auth")) {
        const QString name = action();
        return name.isEmpty() ? path : name;
    }
    if (path == QLatin1String("/api/checkout") && action() == QLatin1String("status"))
        return QStringLiteral("/api/checkout/status");
    if (path == QLatin1String("/api/correct")) {
        if (method == "POST")
            return path;
        if (QUrlQuery(query).queryItemValue(QStringLiteral("action")) == QLatin1String("health"))
            return QStringLiteral("/api/health");
        return QStringLiteral("/api/balance");
    }
    return path;
}

QString Router::routeName(const HttpRequest &request)
{
    return routeName(request.method, request.path, request.query.toString(QUrl::FullyEncoded), request.body);
}

} // namespace qorvel::server
