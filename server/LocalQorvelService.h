#pragma once

#include "server/accounts/Outbox.h"
#include "server/routing/FaultScript.h"
#include "server/routing/RequestLog.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace qorvel::server {

struct HttpRequest;
class Authenticators;
class Checkout;
class Corrections;
class EmailAccounts;
class GoogleSignIn;
class HttpResponder;
class PasswordHasher;
class Router;
class Sessions;

// The local Qorvel service: HTTPS on 127.0.0.1 with its own certificate authority, accounts in SQLite,
// the authentication, correction and checkout endpoints, e-mails to an outbox. Tests start it
// in-process and script its replies; the program qorvel-dev-backend runs the same service. One thread
// (the one it is made on) serves connections, routes and answers; corrections and password hashes run
// on worker threads of their own.
//
// A request goes through the HTTP adapter (http/), the request log and the faults tests script
// (routing/), then the route table (ServiceRoutes.cpp) to the part that answers it (ServiceParts.h).
// Route names, for script() and count(), are described at Router::routeName.
//
// The outbox page needs the secret in outboxUrl(), made at each start: it lists password-reset links.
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
    QUrl checkoutUrl() const;                          // <base>/api/checkout
    QUrl outboxUrl() const;                            // <base>/outbox/<secret of this run>
    QUrl issuerUrl() const;                            // <base>/realms/qorvelvps
    QString caCertificatePath() const;                 // PEM file of the CA that signed the server certificate
    QList<QSslCertificate> caCertificates() const;

    // Replies that replace the real ones, `times` times, for a route.
    void script(const QString &route, const ScriptedReply &reply, int times = 1);
    void clearScripts();
    // The request log (see RequestLog): off until asked for.
    void setRequestLogging(bool enabled);
    QList<LoggedRequest> requests() const;
    int count(const QString &route) const;
    void clearRequests();
    QByteArray redacted(const QByteArray &secret) const;
    static constexpr int MaxLoggedRequests = RequestLog::MaxLoggedRequests;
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

    // The parts behind the routes, for tests and the program; null before start().
    EmailAccounts *accounts() const;
    Sessions *sessions() const;
    // The one Google account of the consent page.
    GoogleSignIn *googleSignIn() const;
    // Accounts that need an authenticator code to be deleted.
    Authenticators *authenticators() const;
    // The checkout endpoint and its hosted page: scripted statuses, orders moved on by hand.
    Checkout *checkout() const;
    // The workers that hash passwords.
    PasswordHasher *passwords() const;
    // The route table: further actions, and requests served without a connection.
    Router *router() const;
    // The corrections, whose replies tests can hold.
    Corrections *corrections() const;
    // The connections the service keeps open now.
    int connectionCount() const;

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
