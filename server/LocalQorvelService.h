#pragma once

#include "server/accounts/Outbox.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace qorvel::server {

struct HttpRequest;
class HttpResponder;
class EmailAccounts;
class Sessions;
class BrowserFlows;
class Checkout;
class PasswordHasher;

struct ScriptedReply {
    int status = 200;
    QByteArray body;                                   // sent as is (may be malformed JSON)
    QList<QPair<QByteArray, QByteArray>> headers;
    bool neverAnswer = false;                          // hold the request open until the client gives up
    bool dropConnection = false;                       // close the socket without a reply
    int delayMs = 0;                                   // answer (or drop) this much later, in real time
};

struct LoggedRequest {
    QByteArray method;
    QString path;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QByteArray header(const QByteArray &name) const;   // case-insensitive, empty when absent
    QJsonObject json() const;                          // the body as a JSON object, empty when it is not one
    QString action() const;                            // "action" member of an auth request
    QString route() const;                             // the route name scripts and counts use
    static QString routeOf(const QByteArray &method, const QString &path, const QString &query, const QByteArray &body);
    QString query;                                     // the query of the request target, undecoded
    // Qt sends a request again by itself, up to twice, when the connection closes before any byte of
    // the reply: those copies of a dropped request are dropped too, logged with this flag, and left
    // out of count().
    bool quietResend = false;
};

// The local Qorvel service: HTTPS on 127.0.0.1 with its own certificate authority, accounts in SQLite,
// the authentication endpoint, e-mails to an outbox. Tests start it in-process and script its replies;
// the program qorvel-dev-backend runs the same service for manual use. One thread (the one it is
// made on) serves connections, routes and answers; corrections and password hashes run on worker
// threads of their own.
//
// The outbox page needs the secret in outboxUrl(), made at each start: it lists password-reset links.
//
// Routes (for script() and count()): an action name of the authentication endpoint ("sign_in",
// "refresh", ...); "/api/correct" for a correction POST; "/api/checkout" for a checkout creation and
// "/api/checkout/status" for an order's status; "/api/balance" for the account GET of the
// correction endpoint; "/api/health" for its health GET (?action=health); any other path as it stands.
class LocalQorvelService : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString dataDirectory;
        quint16 port = 0;
        QString appScheme = QStringLiteral("qorvelvps");
        int correctionWorkers = 0; // 0: one per processor core, from 2 to 6
    };

    explicit LocalQorvelService(Options options, QObject *parent = nullptr);
    ~LocalQorvelService() override;

    bool start(QString *error = nullptr);              // listens on 127.0.0.1 (port 0 = any free port)
    QUrl baseUrl() const;                              // https://127.0.0.1:<port>
    QUrl authUrl() const;                              // <base>/api/auth
    QUrl correctionUrl() const;                        // <base>/api/correct
    QUrl outboxUrl() const;                            // <base>/outbox/<secret of this run>
    QString caCertificatePath() const;                 // PEM file of the CA that signed the server certificate
    QList<QSslCertificate> caCertificates() const;

    void script(const QString &route, const ScriptedReply &reply, int times = 1);
    void clearScripts();
    // The request log, for tests: off until asked for, bounded to the last MaxLoggedRequests, and
    // without secrets: passwords, tokens, codes, recovery keys, texts and credentials are logged as
    // redacted(value), which tests can compare.
    void setRequestLogging(bool enabled);
    QList<LoggedRequest> requests() const;
    int count(const QString &route) const;
    void clearRequests();
    QByteArray redacted(const QByteArray &secret) const;
    static constexpr int MaxLoggedRequests = 2000;
    // The last MaxOutboxMessages e-mails.
    static constexpr int MaxOutboxMessages = Outbox::MaxMessages;
    QList<OutboxMessage> outbox() const;
    void setAccessTokenLifetime(int seconds);          // default 3600
    // The service's clock in seconds since 1970 (token expiry, link expiry); default the system clock.
    void setClock(std::function<qint64()> nowSeconds);

    bool createConfirmedUser(const QString &email, const QString &password);
    bool confirm(const QUrl &confirmationLink);
    // Credits the account can spend, or a negative value when there is no such account.
    double availableCredits(const QString &email) const;
    // Adds (or with a negative amount takes away) credits, as a purchase or a refund would.
    bool addCredits(const QString &email, double credits);
    // The accounts behind the endpoint, for further actions of the service; null before start().
    EmailAccounts *accounts() const;
    // Sessions and their tokens; null before start().
    Sessions *sessions() const;
    // Google and test-backend sign-in, verification, deletion, authenticator codes; null before start().
    BrowserFlows *browserFlows() const;
    // The checkout endpoint and its hosted page: scripted statuses, orders moved on by hand.
    Checkout *checkout() const;
    // The workers that hash passwords; null before start().
    PasswordHasher *passwords() const;
    QUrl checkoutUrl() const;                          // <base>/api/checkout

Q_SIGNALS:
    // While the request log is on.
    void requestLogged(const qorvel::server::LoggedRequest &request);
    void outboxMessageAdded(const qorvel::server::OutboxMessage &message);

private:
    struct Private;
    void handle(const HttpRequest &request, const HttpResponder &responder);
    std::unique_ptr<Private> d;
};

} // namespace qorvel::server

Q_DECLARE_METATYPE(qorvel::server::LoggedRequest)
