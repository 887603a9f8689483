#include "server/LocalQorvelService.h"

#include "server/ServiceParts.h"
#include "server/ServiceRoutes.h"
#include "server/http/HttpServer.h"
#include "server/http/ServiceCertificates.h"
#include "server/routing/Router.h"
#include "server/support/Crypto.h"

#include "core/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QUrlQuery>
#include <QUuid>

#include <optional>

namespace qorvel::server {

namespace {

constexpr int SigningKeyBytes = 32;
const char *const SigningKeyFile = "jwt-signing.key";
const char *const DatabaseFile = "service.sqlite";

std::optional<QByteArray> loadOrCreateSigningKey(const QString &path, QString *error)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray key = file.readAll();
        if (key.size() == SigningKeyBytes)
            return key;
    }
    // Missing or damaged: a new key (tokens signed with the old one stop working).
    const QByteArray key = Crypto::randomBytes(SigningKeyBytes);
    if (key.isEmpty()) {
        if (error)
            *error = QStringLiteral("no random bytes for the signing key");
        return std::nullopt;
    }
    if (auto failure = writeFileAtomically(path, key)) {
        if (error)
            *error = QStringLiteral("could not write %1: %2").arg(path, failure->describe());
        return std::nullopt;
    }
    return key;
}

QUrl withPath(QUrl url, const char *path)
{
    url.setPath(QString::fromLatin1(path));
    return url;
}

} // namespace

struct LocalQorvelService::Private {
    Options options;
    std::function<qint64()> now = [] { return QDateTime::currentSecsSinceEpoch(); };
    int accessTokenLifetime = 3600;
    RequestLog log;
    FaultScript faults;
    std::optional<ServiceCertificates> certificates;
    std::unique_ptr<Outbox> outbox;
    std::unique_ptr<ServiceParts> parts;
    std::unique_ptr<Router> router;
    HttpServer *server = nullptr;
};

LocalQorvelService::LocalQorvelService(Options options, QObject *parent)
    : QObject(parent), d(std::make_unique<Private>())
{
    qRegisterMetaType<LoggedRequest>();
    d->options = std::move(options);
}

LocalQorvelService::~LocalQorvelService()
{
    // Connections go before the parts they call into.
    delete d->server;
    d->server = nullptr;
    d->router.reset();
    d->parts.reset();
}

bool LocalQorvelService::start(QString *error)
{
    auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return false;
    };
    if (d->server)
        return fail(QStringLiteral("the service is already running"));
    static const QRegularExpression schemeForm(QStringLiteral("^[a-z][a-z0-9+.-]*$"));
    if (!schemeForm.match(d->options.appScheme).hasMatch())
        return fail(QStringLiteral("the application scheme \"%1\" is not a URL scheme").arg(d->options.appScheme));
    const QString directory = d->options.dataDirectory;
    if (directory.isEmpty())
        return fail(QStringLiteral("no data folder given"));
    if (auto failure = ensurePrivateDirectory(directory))
        return fail(QStringLiteral("cannot use the data folder %1: %2").arg(directory, failure->describe()));

    QString reason;
    d->certificates = ServiceCertificates::loadOrCreate(directory, &reason);
    if (!d->certificates)
        return fail(reason);
    const auto signingKey = loadOrCreateSigningKey(QDir(directory).filePath(QLatin1String(SigningKeyFile)), &reason);
    if (!signingKey)
        return fail(reason);
    auto database = std::make_unique<ServiceDatabase>();
    if (!database->open(QDir(directory).filePath(QLatin1String(DatabaseFile)), &reason))
        return fail(reason);
    // Made and connected before the parts: the accounts marked for authenticator codes write to it
    // as they are made.
    d->outbox = std::make_unique<Outbox>();
    if (d->outbox->secret().isEmpty())
        return fail(QStringLiteral("no random bytes for the outbox's address"));
    connect(d->outbox.get(), &Outbox::messageAdded, this, &LocalQorvelService::outboxMessageAdded);
    d->parts = std::make_unique<ServiceParts>(
        std::move(database), *d->outbox,
        ServiceParts::Settings{*signingKey, d->options.appScheme, d->options.correctionWorkers, [this] { return d->now(); }});
    d->parts->sessions.setAccessTokenLifetime(d->accessTokenLifetime);
    d->router = std::make_unique<Router>();
    addServiceRoutes(*d->router, *d->parts);

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificateChain({d->certificates->server, d->certificates->authority});
    tls.setPrivateKey(d->certificates->serverKey);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone); // no client certificates
    tls.setProtocol(QSsl::TlsV1_2OrLater);

    d->server = new HttpServer(
        [this](const HttpRequest &request, const HttpResponder &responder) { handle(request, responder); }, this);
    if (!d->server->listen(tls, d->options.port, &reason)) {
        delete d->server;
        d->server = nullptr;
        return fail(reason);
    }
    d->parts->setBaseUrl(baseUrl());
    return true;
}

void LocalQorvelService::handle(const HttpRequest &request, const HttpResponder &responder)
{
    // The route is worked out only when something needs it: a script, the log or a drop's resends.
    const QString route = d->log.isEnabled() || d->faults.isActive() ? Router::routeName(request) : QString();
    const bool quietResend = d->faults.takeQuietResend(route, request.body);
    if (d->log.isEnabled())
        Q_EMIT requestLogged(d->log.add(request, quietResend));
    if (quietResend)
        return responder.dropConnection();
    if (d->faults.answer(route, request.body, responder))
        return;
    d->router->dispatch(request, [responder](const HttpReply &reply) { responder.reply(reply); });
}

QUrl LocalQorvelService::baseUrl() const
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(d->server ? d->server->port() : d->options.port);
    return url;
}

QUrl LocalQorvelService::authUrl() const { return withPath(baseUrl(), "/api/auth"); }
QUrl LocalQorvelService::correctionUrl() const { return withPath(baseUrl(), "/api/correct"); }
QUrl LocalQorvelService::checkoutUrl() const { return withPath(baseUrl(), "/api/checkout"); }
QUrl LocalQorvelService::issuerUrl() const { return withPath(baseUrl(), IssuerSignIn::IssuerPath); }

QUrl LocalQorvelService::outboxUrl() const
{
    QUrl url = baseUrl();
    url.setPath(QStringLiteral("/outbox/") + (d->outbox ? d->outbox->secret() : QString()));
    return url;
}

QString LocalQorvelService::caCertificatePath() const
{
    return d->certificates ? d->certificates->authorityPath : QString();
}

QList<QSslCertificate> LocalQorvelService::caCertificates() const
{
    if (!d->certificates)
        return {};
    return {d->certificates->authority};
}

void LocalQorvelService::script(const QString &route, const ScriptedReply &reply, int times)
{
    d->faults.script(route, reply, times);
}

void LocalQorvelService::clearScripts() { d->faults.clear(); }
void LocalQorvelService::setRequestLogging(bool enabled) { d->log.setEnabled(enabled); }
QList<LoggedRequest> LocalQorvelService::requests() const { return d->log.requests(); }
int LocalQorvelService::count(const QString &route) const { return d->log.count(route); }
void LocalQorvelService::clearRequests() { d->log.clear(); }
QByteArray LocalQorvelService::redacted(const QByteArray &secret) const { return d->log.redacted(secret); }

QList<OutboxMessage> LocalQorvelService::outbox() const
{
    return d->outbox ? d->outbox->messages() : QList<OutboxMessage>();
}

void LocalQorvelService::setAccessTokenLifetime(int seconds)
{
    d->accessTokenLifetime = seconds;
    if (d->parts)
        d->parts->sessions.setAccessTokenLifetime(seconds);
}

void LocalQorvelService::setClock(std::function<qint64()> nowSeconds)
{
    d->now = std::move(nowSeconds);
}

bool LocalQorvelService::createConfirmedUser(const QString &email, const QString &password)
{
    return d->parts && d->parts->emailAccounts.createConfirmedUser(email, password);
}

bool LocalQorvelService::confirm(const QUrl &confirmationLink)
{
    if (!d->parts || confirmationLink.path() != QLatin1String("/auth/confirm"))
        return false;
    const QString token = QUrlQuery(confirmationLink).queryItemValue(QStringLiteral("token"));
    return d->parts->emailAccounts.confirm(token) == EmailAccounts::LinkOutcome::Confirmed;
}

double LocalQorvelService::availableCredits(const QString &email) const
{
    const auto userId = d->parts ? d->parts->emailAccounts.userIdForEmail(email) : std::nullopt;
    if (!userId)
        return -1;
    return double(d->parts->credits.balanceMicroCredits(*userId)) / 1e6;
}

bool LocalQorvelService::addCredits(const QString &email, double credits)
{
    const auto userId = d->parts ? d->parts->emailAccounts.userIdForEmail(email) : std::nullopt;
    return userId
           && d->parts->credits.addLedgerEntry(*userId, qRound64(credits * 1e6), QStringLiteral("adjustment"),
                                               QUuid::createUuid().toString(QUuid::WithoutBraces), d->now());
}

EmailAccounts *LocalQorvelService::accounts() const { return d->parts ? &d->parts->emailAccounts : nullptr; }
Sessions *LocalQorvelService::sessions() const { return d->parts ? &d->parts->sessions : nullptr; }
GoogleSignIn *LocalQorvelService::googleSignIn() const { return d->parts ? &d->parts->google : nullptr; }
Authenticators *LocalQorvelService::authenticators() const { return d->parts ? &d->parts->authenticators : nullptr; }
Checkout *LocalQorvelService::checkout() const { return d->parts ? &d->parts->checkout : nullptr; }
PasswordHasher *LocalQorvelService::passwords() const { return d->parts ? &d->parts->passwords : nullptr; }
Router *LocalQorvelService::router() const { return d->router.get(); }
Corrections *LocalQorvelService::corrections() const { return d->parts ? &d->parts->corrections : nullptr; }
int LocalQorvelService::connectionCount() const { return d->server ? d->server->connectionCount() : 0; }

} // namespace qorvel::server
