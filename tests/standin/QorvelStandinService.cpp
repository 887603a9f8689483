#include "QorvelStandinService.h"

#include "StandinAccounts.h"
#include "StandinBrowserFlows.h"
#include "StandinCertificates.h"
#include "StandinCheckout.h"
#include "StandinCorrections.h"
#include "StandinCrypto.h"
#include "StandinDatabase.h"
#include "StandinHttpServer.h"
#include "StandinPages.h"

#include "core/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>

#include <optional>

namespace qorvel::standin {

namespace {

constexpr int SigningKeyBytes = 32;
// How often Qt's HTTP stack sends a request again after a close without reply (its reconnect attempts).
constexpr int QuietResendLimit = 2;
const char *const SigningKeyFile = "jwt-signing.key";
const char *const DatabaseFile = "service.sqlite";


// The body of an authentication request: a JSON object whose members are all strings.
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

std::optional<QByteArray> loadOrCreateSigningKey(const QString &path, QString *error)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray key = file.readAll();
        if (key.size() == SigningKeyBytes)
            return key;
    }
    // Missing or damaged: a new key (tokens signed with the old one stop working).
    const QByteArray key = StandinCrypto::randomBytes(SigningKeyBytes);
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

struct QorvelStandinService::Private {
    struct Script {
        ScriptedReply reply;
        int remaining = 0;
    };

    Options options;
    std::function<qint64()> now = [] { return QDateTime::currentSecsSinceEpoch(); };
    int accessTokenLifetime = 3600;
    std::optional<StandinCertificates> certificates;
    std::unique_ptr<StandinDatabase> database;
    std::unique_ptr<StandinAccounts> accounts;
    std::unique_ptr<StandinBrowserFlows> browserFlows;
    std::unique_ptr<StandinCorrections> corrections;
    std::unique_ptr<StandinCheckout> checkout;
    StandinHttpServer *server = nullptr;
    QHash<QString, QList<Script>> scripts;
    QList<LoggedRequest> requests;
    QList<OutboxMessage> outbox;
    // The last scripted drop, whose quiet resends by the client's network stack are dropped as well.
    struct DropStreak {
        QString route;
        QByteArray body;
        int remaining = 0;
    } dropStreak;

    std::optional<ScriptedReply> takeScript(const QString &route)
    {
        auto it = scripts.find(route);
        if (it == scripts.end() || it->isEmpty())
            return std::nullopt;
        Script &first = it->first();
        const ScriptedReply reply = first.reply;
        if (--first.remaining <= 0)
            it->removeFirst();
        return reply;
    }
};

QorvelStandinService::QorvelStandinService(Options options, QObject *parent)
    : QObject(parent), d(std::make_unique<Private>())
{
    qRegisterMetaType<LoggedRequest>();
    qRegisterMetaType<OutboxMessage>();
    d->options = std::move(options);
}

QorvelStandinService::~QorvelStandinService()
{
    // Connections go before the accounts and the database they call into.
    delete d->server;
    d->server = nullptr;
    d->browserFlows.reset();
}

bool QorvelStandinService::start(QString *error)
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
    d->certificates = StandinCertificates::loadOrCreate(directory, &reason);
    if (!d->certificates)
        return fail(reason);
    const auto signingKey = loadOrCreateSigningKey(QDir(directory).filePath(QLatin1String(SigningKeyFile)), &reason);
    if (!signingKey)
        return fail(reason);
    d->database = std::make_unique<StandinDatabase>();
    if (!d->database->open(QDir(directory).filePath(QLatin1String(DatabaseFile)), &reason))
        return fail(reason);
    const StandinAccounts::Mailer mailer = [this](const QString &kind, const QString &email, const QUrl &link) {
        OutboxMessage message{kind, email, link, QDateTime::currentDateTimeUtc()};
        d->outbox.append(message);
        Q_EMIT outboxMessageAdded(message);
    };
    d->accounts = std::make_unique<StandinAccounts>(*d->database, *signingKey, [this] { return d->now(); }, mailer);
    d->browserFlows = std::make_unique<StandinBrowserFlows>(*d->database, *d->accounts, [this] { return d->now(); },
                                                            d->options.appScheme, mailer);
    d->accounts->setAccessTokenLifetime(d->accessTokenLifetime);
    d->corrections = std::make_unique<StandinCorrections>(*d->database, *d->accounts, [this] { return d->now(); });
    d->checkout = std::make_unique<StandinCheckout>(*d->database, *d->accounts, [this] { return d->now(); });
    if (!d->checkout->prepare(&reason))
        return fail(reason);

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificateChain({d->certificates->server, d->certificates->authority});
    tls.setPrivateKey(d->certificates->serverKey);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone); // no client certificates
    tls.setProtocol(QSsl::TlsV1_2OrLater);

    d->server = new StandinHttpServer(
        [this](const HttpRequest &request, const HttpResponder &responder) { handle(request, responder); },
        this);
    if (!d->server->listen(tls, d->options.port, &reason)) {
        delete d->server;
        d->server = nullptr;
        return fail(reason);
    }
    d->accounts->setBaseUrl(baseUrl());
    d->browserFlows->setBaseUrl(baseUrl());
    d->checkout->setBaseUrl(baseUrl());
    return true;
}

QUrl QorvelStandinService::baseUrl() const
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(d->server ? d->server->port() : d->options.port);
    return url;
}

namespace {
QUrl withPath(QUrl url, const char *path)
{
    url.setPath(QString::fromLatin1(path));
    return url;
}
} // namespace

QUrl QorvelStandinService::authUrl() const { return withPath(baseUrl(), "/api/auth"); }
QUrl QorvelStandinService::correctionUrl() const { return withPath(baseUrl(), "/api/correct"); }
QUrl QorvelStandinService::checkoutUrl() const { return withPath(baseUrl(), "/api/checkout"); }
QUrl QorvelStandinService::outboxUrl() const { return withPath(baseUrl(), "/outbox"); }

QString QorvelStandinService::caCertificatePath() const
{
    return d->certificates ? d->certificates->authorityPath : QString();
}

QList<QSslCertificate> QorvelStandinService::caCertificates() const
{
    if (!d->certificates)
        return {};
    return {d->certificates->authority};
}

void QorvelStandinService::script(const QString &route, const ScriptedReply &reply, int times)
{
    if (times > 0)
        d->scripts[route].append({reply, times});
}

void QorvelStandinService::clearScripts() { d->scripts.clear(); }

QList<LoggedRequest> QorvelStandinService::requests() const { return d->requests; }

int QorvelStandinService::count(const QString &route) const
{
    return int(std::count_if(d->requests.cbegin(), d->requests.cend(), [&route](const LoggedRequest &r) {
        return !r.quietResend && r.route() == route;
    }));
}

void QorvelStandinService::clearRequests() { d->requests.clear(); }

QList<OutboxMessage> QorvelStandinService::outbox() const { return d->outbox; }

void QorvelStandinService::setAccessTokenLifetime(int seconds)
{
    d->accessTokenLifetime = seconds;
    if (d->accounts)
        d->accounts->setAccessTokenLifetime(seconds);
}

void QorvelStandinService::setClock(std::function<qint64()> nowSeconds)
{
    d->now = std::move(nowSeconds);
}

bool QorvelStandinService::createConfirmedUser(const QString &email, const QString &password)
{
    return d->accounts && d->accounts->createConfirmedUser(email, password);
}

bool QorvelStandinService::confirm(const QUrl &confirmationLink)
{
    if (!d->accounts || confirmationLink.path() != QLatin1String("/auth/confirm"))
        return false;
    const QString token = QUrlQuery(confirmationLink).queryItemValue(QStringLiteral("token"));
    return d->accounts->confirm(token) == StandinAccounts::LinkOutcome::Confirmed;
}

double QorvelStandinService::availableCredits(const QString &email) const
{
    if (!d->accounts)
        return -1;
    const auto userId = d->accounts->userIdForEmail(email);
    if (!userId)
        return -1;
    return double(d->database->balanceMicroCredits(*userId)) / 1e6;
}

StandinCheckout *QorvelStandinService::checkout() const
{
    return d->checkout.get();
}

StandinAccounts *QorvelStandinService::accounts() const
{
    return d->accounts.get();
}

bool QorvelStandinService::addCredits(const QString &email, double credits)
{
    if (!d->accounts)
        return false;
    const auto userId = d->accounts->userIdForEmail(email);
    return userId
           && d->database->addLedgerEntry(*userId, qRound64(credits * 1e6), QStringLiteral("adjustment"),
                                          QUuid::createUuid().toString(QUuid::WithoutBraces), d->now());
}

void QorvelStandinService::handle(const HttpRequest &request, const HttpResponder &responder)
{
    LoggedRequest logged;
    logged.method = request.method;
    logged.path = request.path;
    logged.query = request.query.toString(QUrl::FullyEncoded);
    logged.headers = request.headers;
    logged.body = request.body;
    const QString route = logged.route();
    if (d->dropStreak.remaining > 0 && d->dropStreak.route == route && d->dropStreak.body == logged.body) {
        --d->dropStreak.remaining;
        logged.quietResend = true;
        d->requests.append(logged);
        Q_EMIT requestLogged(logged);
        responder.dropConnection();
        return;
    }
    d->dropStreak = {};
    d->requests.append(logged);
    Q_EMIT requestLogged(logged);

    if (const auto scripted = d->takeScript(route)) {
        if (scripted->dropConnection)
            d->dropStreak = {route, logged.body, QuietResendLimit};
        const ScriptedReply reply = *scripted;
        auto answer = [reply, responder] {
            if (reply.neverAnswer)
                return; // the connection stays open until the client gives up
            if (reply.dropConnection) {
                responder.dropConnection();
                return;
            }
            responder.reply({reply.status, reply.headers, reply.body});
        };
        if (reply.delayMs > 0)
            QTimer::singleShot(reply.delayMs, this, answer);
        else
            answer();
        return;
    }

    if (d->browserFlows && d->browserFlows->handlePage(request, responder))
        return;
    const QString &path = request.path;
    if (path == QLatin1String("/api/auth")) {
        if (request.method != "POST") {
            responder.reply(errorReply(405, "method_not_allowed"));
            return;
        }
        const auto payload = stringObject(request.body);
        if (!payload) {
            responder.reply(errorReply(400, "invalid_request"));
            return;
        }
        const JsonReply reply = d->accounts->handle(*payload, request.header("Authorization"));
        responder.reply(jsonReply(reply.status, reply.body));
        return;
    }
    if (path == QLatin1String("/api/correct")) {
        if (request.method == "POST")
            responder.reply(d->corrections->correct(request));
        else if (request.method != "GET")
            responder.reply(errorReply(405, "method_not_allowed"));
        else if (request.query.queryItemValue(QStringLiteral("action")) == QLatin1String("health"))
            responder.reply(StandinCorrections::health());
        else
            responder.reply(d->corrections->balance(request));
        return;
    }
    if (path == QLatin1String("/api/checkout")) {
        responder.reply(d->checkout->handleApi(request));
        return;
    }
    if (StandinCheckout::isPagePath(path)) {
        responder.reply(d->checkout->handlePage(request));
        return;
    }
    if (path == QLatin1String("/auth/confirm") && request.method == "GET") {
        const QString token = request.query.queryItemValue(QStringLiteral("token"));
        switch (d->accounts->confirm(token)) {
        case StandinAccounts::LinkOutcome::Confirmed:
            responder.reply(StandinPages::redirect(d->options.appScheme + QStringLiteral("://email-confirmed")));
            return;
        case StandinAccounts::LinkOutcome::Invalid:
            responder.reply(StandinPages::message(
                410, QStringLiteral("Link expired"),
                QStringLiteral("This confirmation link is invalid or has expired. "
                               "Ask Qorvel to send a new confirmation email.")));
            return;
        case StandinAccounts::LinkOutcome::Failed:
            responder.reply(StandinPages::message(500, QStringLiteral("Not confirmed"),
                                                  QStringLiteral("The address could not be confirmed. Try again.")));
            return;
        }
    }
    if (path == QLatin1String("/auth/reset-password")) {
        if (request.method == "GET") {
            const QString token = request.query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
            responder.reply(d->accounts->isResetTokenUsable(token)
                                ? StandinPages::passwordResetForm(token)
                                : StandinPages::message(410, QStringLiteral("Link expired"),
                                                        QStringLiteral("This password reset link is invalid or has expired.")));
            return;
        }
        if (request.method == "POST") {
            const QUrlQuery form(QString::fromUtf8(request.body).replace(QLatin1Char('+'), QLatin1Char(' ')));
            const auto refusal = d->accounts->resetPassword(
                form.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded),
                form.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded));
            if (!refusal)
                responder.reply(StandinPages::message(200, QStringLiteral("Password changed"),
                                                      QStringLiteral("Your password was changed. Sign in to Qorvel with it.")));
            else if (*refusal == QLatin1String("invalid_password"))
                responder.reply(StandinPages::message(400, QStringLiteral("Password not changed"),
                                                      QStringLiteral("Use a password between 8 and 128 characters.")));
            else
                responder.reply(StandinPages::message(410, QStringLiteral("Link expired"),
                                                      QStringLiteral("This password reset link is invalid or has expired.")));
            return;
        }
    }
    if (path == QLatin1String("/outbox") && request.method == "GET") {
        responder.reply(StandinPages::outbox(d->outbox));
        return;
    }
    if (path == QLatin1String("/") && request.method == "GET") {
        responder.reply(StandinPages::index(outboxUrl()));
        return;
    }
    responder.reply(errorReply(404, "not_found"));
}

StandinBrowserFlows *QorvelStandinService::browserFlows() const
{
    return d->browserFlows.get();
}

} // namespace qorvel::standin
