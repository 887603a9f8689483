#pragma once

#include "server/http/HttpMessage.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <map>

namespace qorvel::server {

// The route table's machinery: requests go to the handler of their method and path, or of a path
// below a prefix; the action endpoint hands its JSON body to the action the body names. The table
// itself, every route of the service, is written in one place (ServiceRoutes.cpp).
class Router {
public:
    using Handler = std::function<void(const HttpRequest &request, const Answer &answer)>;
    using ActionDone = std::function<void(const JsonReply &reply)>;
    // An action answers at once, or (a LaterAction) once a password hash is ready.
    using Action = std::function<JsonReply(const QJsonObject &payload, const QByteArray &authorization)>;
    using LaterAction = std::function<void(const QJsonObject &payload, const QByteArray &authorization, ActionDone done)>;

    // A route of the JSON API. A POST to its path must carry JSON: a web page can post a form or plain
    // text to a service the user trusts, but not JSON to another origin without asking first. A
    // method no route of the path takes is refused with 405.
    void api(const QByteArray &method, const QString &path, Handler handler);
    // A page; a method it does not take is answered as an unknown path is, with 404.
    void page(const QByteArray &method, const QString &path, Handler handler);
    // Pages below `prefix`, for `method` (empty: any).
    void pagesUnder(const QByteArray &method, const QString &prefix, Handler handler);

    // The action endpoint at `path`: a POST of a JSON object whose members are all strings, its
    // "action" member naming one of the actions below.
    void actionEndpoint(const QString &path);
    void addAction(const QString &name, Action action);
    void addLaterAction(const QString &name, LaterAction action);

    void dispatch(const HttpRequest &request, const Answer &answer) const;

    // The name scripts and counts use for a request: an action of the authentication endpoint by its
    // name ("sign_in", "refresh", ...); "/api/correct" for a correction POST; "/api/checkout" for a
    // checkout creation and "/api/checkout/status" for an order's status; "/api/balance" for the
    // account GET of the correction endpoint; "/api/health" for its health GET (?action=health); any
    // other path as it stands.
    static QString routeName(const QByteArray &method, const QString &path, const QString &query, const QByteArray &body);
    static QString routeName(const HttpRequest &request);

private:
    struct Route {
        QByteArray method; // empty: any
        QString path;
        bool prefix = false;
        Handler handler;
    };
    void serveAction(const HttpRequest &request, const Answer &answer) const;

    QList<Route> m_routes;
    QSet<QString> m_apiPaths;
    std::map<QString, LaterAction> m_actions;
};

} // namespace qorvel::server
