#include "server/LocalQorvelService.h"

#include "server/accounts/CredentialChecks.h"
#include "server/accounts/EmailAccounts.h"
#include "server/accounts/Outbox.h"
#include "server/accounts/Sessions.h"
#include "server/signin/BrowserFlows.h"
#include "server/http/ServiceCertificates.h"
#include "server/checkout/Checkout.h"
#include "server/corrections/Corrections.h"
#include "server/support/Crypto.h"
#include "server/storage/AccountStore.h"
#include "server/storage/CreditStore.h"
#include "server/storage/OrderStore.h"
#include "server/storage/ServiceDatabase.h"
#include "server/http/HttpServer.h"
#include "server/pages/Pages.h"
#include "server/accounts/PasswordHasher.h"

#include "core/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <QSet>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>

#include <optional>

namespace qorvel::server {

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
    return routeOf(method, path, query, body);
}

QString LoggedRequest::routeOf(const QByteArray &method, const QString &path, const QString &query, const QByteArray &body)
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

bool isJsonContentType(const QByteArray &contentType)
{
    return contentType.split(';').first().trimmed().compare("application/json", Qt::CaseInsensitive) == 0;
}

constexpr qsizetype MaxLoggedBodyBytes = 64 * 1024;

} // namespace

struct LocalQorvelService::Private {
    struct Script {
        ScriptedReply reply;
        int remaining = 0;
    };

    Options options;
    std::function<qint64()> now = [] { return QDateTime::currentSecsSinceEpoch(); };
    int accessTokenLifetime = 3600;
    std::optional<ServiceCertificates> certificates;
    std::unique_ptr<ServiceDatabase> database;
    std::unique_ptr<AccountStore> accountStore;
    std::unique_ptr<CreditStore> credits;
    std::unique_ptr<OrderStore> orders;
    std::unique_ptr<Outbox> outbox;
    std::unique_ptr<Sessions> sessions;
    std::unique_ptr<CredentialChecks> credentials;
    std::unique_ptr<EmailAccounts> accounts;
    std::unique_ptr<BrowserFlows> browserFlows;
    std::unique_ptr<Corrections> corrections;
    std::unique_ptr<Checkout> checkout;
    std::unique_ptr<PasswordHasher> passwords;
    HttpServer *server = nullptr;
    QHash<QString, QList<Script>> scripts;
    bool logging = false;
    QByteArray redactionKey = Crypto::randomBytes(32);
    QList<LoggedRequest> requests;
    // The last scripted drop, whose quiet resends by the client's network stack are dropped as well.
    struct DropStreak {
        QString route;
        QString bodyDigest;
        int remaining = 0;
    } dropStreak;

    QByteArray redact(const QByteArray &secret) const
    {
        return "redacted:"
               + QMessageAuthenticationCode::hash(secret, redactionKey, QCryptographicHash::Sha256).toHex().left(16);
    }

    // The request as the log keeps it: every secret replaced by its redacted form.
    LoggedRequest logged(const HttpRequest &request) const
    {
        LoggedRequest entry;
        entry.method = request.method;
        entry.path = request.path;
        QUrlQuery query = request.query;
        for (const auto &[name, value] : request.query.queryItems(QUrl::FullyEncoded)) {
            if (isSecretName(name)) {
                query.removeAllQueryItems(name);
                query.addQueryItem(name, QString::fromLatin1(redact(value.toUtf8())));
            }
        }
        entry.query = query.toString(QUrl::FullyEncoded);
        for (const auto &[name, value] : request.headers) {
            if (name.compare("Authorization", Qt::CaseInsensitive) == 0 && value.startsWith("Bearer "))
                entry.headers.append({name, "Bearer " + redact(value.mid(7))});
            else if (name.compare("Authorization", Qt::CaseInsensitive) == 0 || name.compare("Cookie", Qt::CaseInsensitive) == 0)
                entry.headers.append({name, redact(value)});
            else
                entry.headers.append({name, value});
        }
        entry.body = redactBody(request);
        return entry;
    }

    QByteArray redactBody(const HttpRequest &request) const
    {
        if (request.body.isEmpty())
            return {};
        const QByteArray contentType = request.header("Content-Type").split(';').first().trimmed().toLower();
        if (contentType == "application/x-www-form-urlencoded") {
            QUrlQuery form(QString::fromUtf8(request.body));
            QUrlQuery kept;
            for (const auto &[name, value] : form.queryItems(QUrl::FullyEncoded))
                kept.addQueryItem(name, isSecretName(name) ? QString::fromLatin1(redact(value.toUtf8())) : value);
            return kept.toString(QUrl::FullyEncoded).toUtf8().left(MaxLoggedBodyBytes);
        }
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return redact(request.body); // unreadable: it may hold anything
        QJsonObject object = document.object();
        bool changed = false;
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (isSecretName(it.key()) && it.value().isString()) {
                it.value() = QString::fromLatin1(redact(it.value().toString().toUtf8()));
                changed = true;
            }
        }
        const QByteArray body = changed ? QJsonDocument(object).toJson(QJsonDocument::Compact) : request.body;
        return body.left(MaxLoggedBodyBytes);
    }

    void log(const LoggedRequest &entry)
    {
        requests.append(entry);
        if (requests.size() > MaxLoggedRequests + MaxLoggedRequests / 4)
            requests.remove(0, requests.size() - MaxLoggedRequests);
    }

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

LocalQorvelService::LocalQorvelService(Options options, QObject *parent)
    : QObject(parent), d(std::make_unique<Private>())
{
    qRegisterMetaType<LoggedRequest>();
    d->options = std::move(options);
}

LocalQorvelService::~LocalQorvelService()
{
    // Connections go before the accounts and the database they call into; then the workers stop, and
    // the answers they had queued go with them.
    delete d->server;
    d->server = nullptr;
    d->corrections.reset();
    d->passwords.reset();
    d->browserFlows.reset();
    d->checkout.reset();
    d->accounts.reset();
    d->credentials.reset();
    d->sessions.reset();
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
    d->database = std::make_unique<ServiceDatabase>();
    if (!d->database->open(QDir(directory).filePath(QLatin1String(DatabaseFile)), &reason))
        return fail(reason);
    d->accountStore = std::make_unique<AccountStore>(*d->database);
    d->credits = std::make_unique<CreditStore>(*d->database);
    d->orders = std::make_unique<OrderStore>(*d->database);
    d->outbox = std::make_unique<Outbox>();
    if (d->outbox->secret().isEmpty())
        return fail(QStringLiteral("no random bytes for the outbox's address"));
    connect(d->outbox.get(), &Outbox::messageAdded, this, &LocalQorvelService::outboxMessageAdded);
    const auto now = [this] { return d->now(); };
    d->passwords = std::make_unique<PasswordHasher>(2);
    d->sessions = std::make_unique<Sessions>(*d->database, *d->accountStore, *signingKey, now);
    d->sessions->setAccessTokenLifetime(d->accessTokenLifetime);
    d->credentials = std::make_unique<CredentialChecks>(*d->accountStore, *d->passwords, now);
    d->accounts = std::make_unique<EmailAccounts>(*d->database, *d->accountStore, *d->credits, *d->passwords,
                                                  *d->credentials, *d->sessions, *d->outbox, now);
    d->browserFlows = std::make_unique<BrowserFlows>(*d->database, *d->accountStore, *d->credits, *d->accounts,
                                                     *d->sessions, *d->credentials, *d->outbox, now,
                                                     d->options.appScheme);
    Corrections::Options corrections;
    corrections.workers = d->options.correctionWorkers;
    d->corrections = std::make_unique<Corrections>(*d->credits, *d->sessions, now, corrections);
    d->checkout = std::make_unique<Checkout>(*d->database, *d->orders, *d->credits, *d->sessions, now);

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificateChain({d->certificates->server, d->certificates->authority});
    tls.setPrivateKey(d->certificates->serverKey);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone); // no client certificates
    tls.setProtocol(QSsl::TlsV1_2OrLater);

    d->server = new HttpServer(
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

QUrl LocalQorvelService::baseUrl() const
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

QUrl LocalQorvelService::authUrl() const { return withPath(baseUrl(), "/api/auth"); }
QUrl LocalQorvelService::correctionUrl() const { return withPath(baseUrl(), "/api/correct"); }
QUrl LocalQorvelService::checkoutUrl() const { return withPath(baseUrl(), "/api/checkout"); }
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
    if (times > 0)
        d->scripts[route].append({reply, times});
}

void LocalQorvelService::clearScripts() { d->scripts.clear(); }

void LocalQorvelService::setRequestLogging(bool enabled)
{
    d->logging = enabled;
    if (!enabled)
        d->requests.clear();
}

QByteArray LocalQorvelService::redacted(const QByteArray &secret) const
{
    return d->redact(secret);
}

PasswordHasher *LocalQorvelService::passwords() const
{
    return d->passwords.get();
}

QList<LoggedRequest> LocalQorvelService::requests() const { return d->requests; }

int LocalQorvelService::count(const QString &route) const
{
    return int(std::count_if(d->requests.cbegin(), d->requests.cend(), [&route](const LoggedRequest &r) {
        return !r.quietResend && r.route() == route;
    }));
}

void LocalQorvelService::clearRequests() { d->requests.clear(); }

QList<OutboxMessage> LocalQorvelService::outbox() const
{
    return d->outbox ? d->outbox->messages() : QList<OutboxMessage>();
}

void LocalQorvelService::setAccessTokenLifetime(int seconds)
{
    d->accessTokenLifetime = seconds;
    if (d->sessions)
        d->sessions->setAccessTokenLifetime(seconds);
}

void LocalQorvelService::setClock(std::function<qint64()> nowSeconds)
{
    d->now = std::move(nowSeconds);
}

bool LocalQorvelService::createConfirmedUser(const QString &email, const QString &password)
{
    return d->accounts && d->accounts->createConfirmedUser(email, password);
}

bool LocalQorvelService::confirm(const QUrl &confirmationLink)
{
    if (!d->accounts || confirmationLink.path() != QLatin1String("/auth/confirm"))
        return false;
    const QString token = QUrlQuery(confirmationLink).queryItemValue(QStringLiteral("token"));
    return d->accounts->confirm(token) == EmailAccounts::LinkOutcome::Confirmed;
}

double LocalQorvelService::availableCredits(const QString &email) const
{
    if (!d->accounts)
        return -1;
    const auto userId = d->accounts->userIdForEmail(email);
    if (!userId)
        return -1;
    return double(d->credits->balanceMicroCredits(*userId)) / 1e6;
}

Checkout *LocalQorvelService::checkout() const
{
    return d->checkout.get();
}

EmailAccounts *LocalQorvelService::accounts() const
{
    return d->accounts.get();
}

bool LocalQorvelService::addCredits(const QString &email, double credits)
{
    if (!d->accounts)
        return false;
    const auto userId = d->accounts->userIdForEmail(email);
    return userId
           && d->credits->addLedgerEntry(*userId, qRound64(credits * 1e6), QStringLiteral("adjustment"),
                                         QUuid::createUuid().toString(QUuid::WithoutBraces), d->now());
}

void LocalQorvelService::handle(const HttpRequest &request, const HttpResponder &responder)
{
    // The route is worked out only when something needs it: a script, the log or a drop's resends.
    const bool routed = d->logging || !d->scripts.isEmpty() || d->dropStreak.remaining > 0;
    const QString route = routed ? LoggedRequest::routeOf(request.method, request.path,
                                                          request.query.toString(QUrl::FullyEncoded), request.body)
                                 : QString();
    if (d->dropStreak.remaining > 0 && d->dropStreak.route == route
        && d->dropStreak.bodyDigest == Crypto::sha256Hex(request.body)) {
        --d->dropStreak.remaining;
        if (d->logging) {
            LoggedRequest entry = d->logged(request);
            entry.quietResend = true;
            d->log(entry);
            Q_EMIT requestLogged(entry);
        }
        responder.dropConnection();
        return;
    }
    d->dropStreak = {};
    if (d->logging) {
        const LoggedRequest entry = d->logged(request);
        d->log(entry);
        Q_EMIT requestLogged(entry);
    }

    if (const auto scripted = d->takeScript(route)) {
        if (scripted->dropConnection)
            d->dropStreak = {route, Crypto::sha256Hex(request.body), QuietResendLimit};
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

    const QString &path = request.path;
    // The JSON routes take JSON only: a web page can post a form or plain text to a service the user
    // trusts, but not JSON to another origin without asking first.
    const bool jsonRoute = request.method == "POST"
                           && (path == QLatin1String("/api/auth") || path == QLatin1String("/api/correct")
                               || path == QLatin1String("/api/checkout"));
    if (jsonRoute && !isJsonContentType(request.header("Content-Type"))) {
        responder.reply(errorReply(415, "unsupported_media_type"));
        return;
    }

    if (d->browserFlows
        && d->browserFlows->handlePage(request, [responder](const HttpReply &reply) { responder.reply(reply); }))
        return;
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
        d->accounts->handle(*payload, request.header("Authorization"),
                            [responder](const JsonReply &reply) { responder.reply(httpReply(reply)); });
        return;
    }
    if (path == QLatin1String("/api/correct")) {
        if (request.method == "POST")
            d->corrections->correct(request, responder);
        else if (request.method != "GET")
            responder.reply(errorReply(405, "method_not_allowed"));
        else if (request.query.queryItemValue(QStringLiteral("action")) == QLatin1String("health"))
            responder.reply(Corrections::health());
        else
            responder.reply(d->corrections->balance(request));
        return;
    }
    if (path == QLatin1String("/api/checkout")) {
        responder.reply(d->checkout->handleApi(request));
        return;
    }
    if (Checkout::isPagePath(path)) {
        responder.reply(d->checkout->handlePage(request));
        return;
    }
    if (path == QLatin1String("/auth/confirm") && request.method == "GET") {
        const QString token = request.query.queryItemValue(QStringLiteral("token"));
        switch (d->accounts->confirm(token)) {
        case EmailAccounts::LinkOutcome::Confirmed:
            responder.reply(Pages::redirect(d->options.appScheme + QStringLiteral("://email-confirmed")));
            return;
        case EmailAccounts::LinkOutcome::Invalid:
            responder.reply(Pages::message(
                410, QStringLiteral("Link expired"),
                QStringLiteral("This confirmation link is invalid or has expired. "
                               "Ask Qorvel to send a new confirmation email.")));
            return;
        case EmailAccounts::LinkOutcome::Failed:
            responder.reply(Pages::message(500, QStringLiteral("Not confirmed"),
                                                  QStringLiteral("The address could not be confirmed. Try again.")));
            return;
        }
    }
    if (path == QLatin1String("/auth/reset-password")) {
        if (request.method == "GET") {
            const QString token = request.query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
            responder.reply(d->accounts->isResetTokenUsable(token)
                                ? Pages::passwordResetForm(token)
                                : Pages::message(410, QStringLiteral("Link expired"),
                                                        QStringLiteral("This password reset link is invalid or has expired.")));
            return;
        }
        if (request.method == "POST") {
            const QUrlQuery form(QString::fromUtf8(request.body).replace(QLatin1Char('+'), QLatin1Char(' ')));
            d->accounts->resetPassword(
                form.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded),
                form.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded),
                [responder](const std::optional<QString> &refusal) {
                    if (!refusal)
                        responder.reply(Pages::message(
                            200, QStringLiteral("Password changed"),
                            QStringLiteral("Your password was changed. Sign in to Qorvel with it.")));
                    else if (*refusal == QLatin1String("invalid_password"))
                        responder.reply(Pages::message(400, QStringLiteral("Password not changed"),
                                                              QStringLiteral("Use a password between 8 and 128 characters.")));
                    else
                        responder.reply(Pages::message(
                            410, QStringLiteral("Link expired"),
                            QStringLiteral("This password reset link is invalid or has expired.")));
                });
            return;
        }
    }
    if (path.startsWith(QLatin1String("/outbox/")) && request.method == "GET" && d->outbox->isSecret(path.mid(8))) {
        responder.reply(Pages::outbox(d->outbox->messages()));
        return;
    }
    if (path == QLatin1String("/") && request.method == "GET") {
        responder.reply(Pages::index());
        return;
    }
    responder.reply(errorReply(404, "not_found"));
}

BrowserFlows *LocalQorvelService::browserFlows() const
{
    return d->browserFlows.get();
}

Sessions *LocalQorvelService::sessions() const
{
    return d->sessions.get();
}

} // namespace qorvel::server
