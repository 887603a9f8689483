#include "server/signin/BrowserFlows.h"

#include "server/accounts/AccountRules.h"
#include "server/accounts/Outbox.h"
#include "server/accounts/Sessions.h"
#include "server/support/Crypto.h"
#include "server/storage/CreditStore.h"
#include "server/storage/ServiceDatabase.h"
#include "server/pages/Pages.h"
#include "server/support/Totp.h"

#include <QRegularExpression>
#include <QUrlQuery>
#include <QUuid>

namespace qorvel::server {

namespace {

constexpr qint64 PendingLifetime = 600;  // a browser step left open longer starts again
constexpr qint64 CodeLifetime = 120;
constexpr int AuthenticatorSecretBytes = 20;
const QString GooglePagePath = QStringLiteral("/oauth/google/authorize");
const QString GoogleConsentPath = QStringLiteral("/oauth/google/consent");
const QString VpsClientId = QStringLiteral("qorvelvps-native");
const QString VpsRedirectUri = QStringLiteral("qorvelvps://auth/callback");
const QString VpsAuthSuffix = QStringLiteral("/protocol/openid-connect/auth");

// A PKCE challenge, verifier, state or proof: 43 to 128 base64url characters.
bool isToken(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_-]{43,128}$"));
    return form.match(text).hasMatch();
}

QString s256(const QString &verifier)
{
    return QString::fromLatin1(Crypto::base64Url(
        QByteArray::fromHex(Crypto::sha256Hex(verifier.toUtf8()).toLatin1())));
}

QUrlQuery formOf(const HttpRequest &request)
{
    return QUrlQuery(QString::fromUtf8(request.body).replace(QLatin1Char('+'), QLatin1Char(' ')));
}

QString field(const QUrlQuery &query, const char *name)
{
    return query.queryItemValue(QLatin1String(name), QUrl::FullyDecoded);
}

QString hiddenInput(const QString &name, const QString &value)
{
    return QStringLiteral("<input type=\"hidden\" name=\"%1\" value=\"%2\">")
        .arg(Pages::escaped(name), Pages::escaped(value));
}

// Back to the application with the callback link.
HttpReply toApplication(const QUrl &callback)
{
    const QString location = callback.toString(QUrl::FullyEncoded);
    HttpReply reply = Pages::page(
        302, QStringLiteral("Returning to Qorvel"),
        QStringLiteral("<p><a href=\"%1\">Return to Qorvel</a>.</p>").arg(Pages::escaped(location)));
    reply.headers.append({QByteArray("Location"), location.toUtf8()});
    return reply;
}

} // namespace

BrowserFlows::BrowserFlows(ServiceDatabase &database, AccountStore &store, CreditStore &credits,
                           EmailAccounts &accounts, Sessions &sessions, CredentialChecks &credentials, Outbox &outbox,
                           std::function<qint64()> now, QString appScheme)
    : m_db(database), m_store(store), m_credits(credits), m_accounts(accounts), m_sessions(sessions),
      m_credentials(credentials), m_outbox(outbox), m_now(std::move(now)), m_appScheme(std::move(appScheme))
{
    // Marked accounts stay marked; their secrets go to this run's outbox again.
    for (const QString &address : m_store.authenticatorAddresses())
        requireAuthenticator(address);

    const auto add = [this](const char *action, auto handler) {
        m_accounts.addAction(QString::fromLatin1(action), [this, handler](const QJsonObject &payload,
                                                                          const QByteArray &authorization) {
            dropExpired();
            return (this->*handler)(payload, authorization);
        });
    };
    const auto addPlain = [this](const char *action, JsonReply (BrowserFlows::*handler)(const QJsonObject &)) {
        m_accounts.addAction(QString::fromLatin1(action), [this, handler](const QJsonObject &payload, const QByteArray &) {
            dropExpired();
            return (this->*handler)(payload);
        });
    };
    addPlain("start_google_oauth", &BrowserFlows::startGoogle);
    addPlain("complete_google_oauth", &BrowserFlows::completeGoogle);
    addPlain("start_vps_auth", &BrowserFlows::startVps);
    addPlain("complete_vps_auth", &BrowserFlows::completeVps);
    add("start_google_reauthentication", &BrowserFlows::startReauthentication);
    add("complete_google_reauthentication", &BrowserFlows::completeReauthentication);
    add("delete_google_account", &BrowserFlows::deleteGoogleAccount);
    m_accounts.addLaterAction(QStringLiteral("delete_account"),
                              [this](const QJsonObject &payload, const QByteArray &authorization, EmailAccounts::Done done) {
                                  dropExpired();
                                  deleteAccount(payload, authorization, std::move(done));
                              });
}

void BrowserFlows::setBaseUrl(const QUrl &baseUrl)
{
    m_baseUrl = baseUrl;
    m_sessions.setIssuer(issuerUrl().toString(QUrl::FullyEncoded));
}

QUrl BrowserFlows::issuerUrl() const
{
    QUrl url = m_baseUrl;
    url.setPath(QString::fromLatin1(IssuerPath));
    return url;
}

template <typename Map> void BrowserFlows::makeRoom(Map &pending)
{
    // The step that would expire first gives way.
    if (pending.size() < MaxPending)
        return;
    auto first = pending.begin();
    for (auto it = pending.begin(); it != pending.end(); ++it) {
        if (it->expiresAt < first->expiresAt)
            first = it;
    }
    pending.erase(first);
}

void BrowserFlows::dropExpired()
{
    const qint64 now = m_now();
    m_pendingGoogle.removeIf([now](auto it) { return it.value().expiresAt <= now; });
    m_codes.removeIf([now](auto it) { return it.value().expiresAt <= now; });
    m_proofs.removeIf([now](auto it) { return it.value().expiresAt <= now; });
}

// Authenticator codes ---------------------------------------------------------------------------

std::optional<QByteArray> BrowserFlows::authenticatorSecret(const QString &email) const
{
    return m_store.authenticatorSecret(normalizedEmail(email));
}

QByteArray BrowserFlows::requireAuthenticator(const QString &email)
{
    const QString address = normalizedEmail(email);
    if (!isValidEmail(address))
        return {};
    QByteArray secret = authenticatorSecret(address).value_or(QByteArray());
    if (secret.isEmpty()) {
        secret = Crypto::randomBytes(AuthenticatorSecretBytes);
        if (secret.isEmpty())
            return {};
        if (!m_store.insertAuthenticatorSecret(address, secret))
            return {};
    }
    // The outbox lasts one run of the service: a secret kept from an earlier run is shown again.
    if (!m_announcedAuthenticators.contains(address)) {
        m_announcedAuthenticators.insert(address);
        m_outbox.send(QStringLiteral("authenticator"), address, QUrl(Totp::provisioningUri(secret, address)));
    }
    return secret;
}

QString BrowserFlows::currentAuthenticatorCode(const QString &email) const
{
    const auto secret = authenticatorSecret(email);
    return secret ? Totp::code(*secret, m_now()) : QString();
}

std::optional<JsonReply> BrowserFlows::checkAuthenticator(const QString &userId, const QString &code) const
{
    const auto user = m_store.userById(userId);
    if (!user)
        return failure(401, "session_invalid");
    const auto secret = authenticatorSecret(user->email);
    if (!secret)
        return std::nullopt;
    if (code.isEmpty())
        return failure(403, "mfa_required");
    if (!Totp::verify(*secret, code, m_now()))
        return failure(403, "invalid_mfa_code");
    return std::nullopt;
}

// Google sign-in ---------------------------------------------------------------------------------

std::optional<QString> BrowserFlows::googleUserId(bool create)
{
    const QString email = normalizedEmail(m_googleEmail);
    if (const auto userId = m_store.googleIdentity(email))
        return userId;
    if (!create)
        return std::nullopt;

    // The same address as an e-mail account: that account gains Google as a way in.
    std::optional<AccountStore::User> user = m_store.userByEmail(email);
    const qint64 now = m_now();
    if (!m_db.transaction())
        return std::nullopt;
    if (!user) {
        AccountStore::User created;
        created.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        created.email = email;
        created.passwordHash = QStringLiteral(""); // no password: Google is the only way in
        created.confirmed = true;
        if (!m_store.insertUser(created, now)) {
            m_db.rollback();
            return std::nullopt;
        }
        m_credits.grantFreeCredits(created.id, now);
        user = created;
    }
    if (!m_store.insertGoogleIdentity(user->id, email) || !m_db.commit()) {
        m_db.rollback();
        return std::nullopt;
    }
    return user->id;
}

JsonReply BrowserFlows::startGoogle(const QJsonObject &payload)
{
    const QString challenge = stringMember(payload, "codeChallenge");
    if (challenge.isEmpty() || stringMember(payload, "installationId").isEmpty())
        return failure(400, "missing_required_field");
    if (!isToken(challenge))
        return failure(400, "invalid_request");
    const QString requestId = Crypto::randomToken();
    if (requestId.isEmpty())
        return failure(500, "auth_failed");
    makeRoom(m_pendingGoogle);
    m_pendingGoogle.insert(requestId, {Purpose::signIn, challenge, QString(), m_now() + PendingLifetime});
    QUrl url = m_baseUrl;
    url.setPath(GooglePagePath);
    url.setQuery(QUrlQuery{{QStringLiteral("request"), requestId}});
    return {200, QJsonObject{{QStringLiteral("oauthURL"), url.toString(QUrl::FullyEncoded)}}};
}

std::optional<BrowserFlows::IssuedCode> BrowserFlows::redeem(const QString &code, const QString &verifier,
                                                                           Purpose purpose)
{
    if (code.isEmpty() || !isToken(verifier))
        return std::nullopt;
    // Single use: taken out whatever the outcome, so a wrong verifier cannot be retried.
    const std::optional<IssuedCode> issued = m_codes.take(Crypto::sha256Hex(code.toUtf8()));
    if (!issued || issued->purpose != purpose || issued->expiresAt <= m_now()
        || !Crypto::constantTimeEquals(s256(verifier).toLatin1(), issued->challenge.toLatin1()))
        return std::nullopt;
    return issued;
}

JsonReply BrowserFlows::completeGoogle(const QJsonObject &payload)
{
    if (stringMember(payload, "authCode").isEmpty() || stringMember(payload, "codeVerifier").isEmpty()
        || stringMember(payload, "installationId").isEmpty())
        return failure(400, "missing_required_field");
    const auto issued = redeem(stringMember(payload, "authCode"), stringMember(payload, "codeVerifier"), Purpose::signIn);
    // A code of the test backend's issuer is no Google code.
    if (!issued || !issued->state.isEmpty())
        return failure(401, "google_auth_failed");
    return m_sessions.startSession(issued->userId);
}

HttpReply BrowserFlows::googleConsentPage(const HttpRequest &request)
{
    const QString requestId = request.query.queryItemValue(QStringLiteral("request"), QUrl::FullyDecoded);
    if (!m_pendingGoogle.contains(requestId))
        return Pages::message(410, QStringLiteral("Sign-in expired"),
                                     QStringLiteral("This sign-in has expired. Start it again from Qorvel."));
    const PendingGoogle &pending = m_pendingGoogle.value(requestId);
    const QString intro = pending.purpose == Purpose::signIn
        ? QStringLiteral("Qorvel wants to sign you in with your Google account.")
        : QStringLiteral("Qorvel asks you to confirm your Google account before deleting your Qorvel account.");
    const QString body =
        QStringLiteral("<p>This is the local service's stand-in for Google: it knows one Google account.</p>"
                       "<p>%1</p><form method=\"post\" action=\"%2\">%3"
                       "<p><button type=\"submit\" name=\"decision\" value=\"allow\">Continue as %4</button> "
                       "<button type=\"submit\" name=\"decision\" value=\"deny\">Cancel</button></p></form>")
            .arg(Pages::escaped(intro), GoogleConsentPath, hiddenInput(QStringLiteral("request"), requestId),
                 Pages::escaped(m_googleEmail));
    return Pages::page(200, QStringLiteral("Sign in with Google"), body);
}

HttpReply BrowserFlows::googleConsent(const HttpRequest &request)
{
    const QUrlQuery form = formOf(request);
    const QString requestId = field(form, "request");
    const std::optional<PendingGoogle> pending = m_pendingGoogle.take(requestId);
    if (!pending)
        return Pages::message(410, QStringLiteral("Sign-in expired"),
                                     QStringLiteral("This sign-in has expired. Start it again from Qorvel."));
    QUrl callback;
    callback.setScheme(m_appScheme);
    callback.setHost(QStringLiteral("auth"));
    callback.setPath(QStringLiteral("/callback"));
    if (field(form, "decision") != QLatin1String("allow")) {
        callback.setQuery(QUrlQuery{{QStringLiteral("error"), QStringLiteral("access_denied")}});
        return toApplication(callback);
    }
    // A verification only ever speaks for the account that asked for it.
    const std::optional<QString> userId = googleUserId(pending->purpose == Purpose::signIn);
    const QString code = Crypto::randomToken();
    if (!userId || code.isEmpty()) {
        callback.setQuery(QUrlQuery{{QStringLiteral("error"), QStringLiteral("server_error")}});
        return toApplication(callback);
    }
    IssuedCode issued{pending->purpose, pending->challenge, QString(), *userId, requestId, m_now() + CodeLifetime};
    if (pending->purpose == Purpose::reauthentication && *userId != pending->userId)
        issued.userId.clear(); // another Google account than the one being verified
    makeRoom(m_codes);
    m_codes.insert(Crypto::sha256Hex(code.toUtf8()), issued);
    callback.setQuery(QUrlQuery{{QStringLiteral("code"), code}});
    return toApplication(callback);
}

// The test backend's OpenID Connect sign-in ----------------------------------------------------------

JsonReply BrowserFlows::startVps(const QJsonObject &payload)
{
    const QString state = stringMember(payload, "state");
    const QString challenge = stringMember(payload, "codeChallenge");
    if (state.isEmpty() || challenge.isEmpty())
        return failure(400, "missing_required_field");
    if (!isToken(state) || !isToken(challenge))
        return failure(400, "invalid_request");
    QUrl url = issuerUrl();
    url.setPath(url.path() + VpsAuthSuffix);
    url.setQuery(QUrlQuery{{QStringLiteral("client_id"), VpsClientId},
                           {QStringLiteral("redirect_uri"), VpsRedirectUri},
                           {QStringLiteral("response_type"), QStringLiteral("code")},
                           {QStringLiteral("scope"), QStringLiteral("openid email")},
                           {QStringLiteral("state"), state},
                           {QStringLiteral("code_challenge"), challenge},
                           {QStringLiteral("code_challenge_method"), QStringLiteral("S256")}});
    return {200, QJsonObject{{QStringLiteral("oauthURL"), url.toString(QUrl::FullyEncoded)}}};
}

namespace {
struct VpsAuthorization {
    QString state;
    QString challenge;
};

// The parameters of an authorisation request, accepted only for the registered client and redirect.
std::optional<VpsAuthorization> vpsAuthorization(const std::function<QString(const char *)> &value)
{
    if (value("client_id") != VpsClientId || value("redirect_uri") != VpsRedirectUri
        || value("response_type") != QLatin1String("code") || value("code_challenge_method") != QLatin1String("S256")
        || !isToken(value("state")) || !isToken(value("code_challenge")))
        return std::nullopt;
    return VpsAuthorization{value("state"), value("code_challenge")};
}

HttpReply vpsForm(int status, const VpsAuthorization &authorization, const QString &notice)
{
    QString body = QStringLiteral("<p>Sign in to QorvelVPS with the e-mail address and password of your account.</p>");
    if (!notice.isEmpty())
        body += QStringLiteral("<p><strong>%1</strong></p>").arg(Pages::escaped(notice));
    body += QStringLiteral("<form method=\"post\">%1%2%3%4%5%6"
                           "<p><label>E-mail <input type=\"email\" name=\"email\" autocomplete=\"username\"></label></p>"
                           "<p><label>Password <input type=\"password\" name=\"password\" "
                           "autocomplete=\"current-password\"></label></p>"
                           "<p><button type=\"submit\">Sign in</button></p></form>")
                .arg(hiddenInput(QStringLiteral("client_id"), VpsClientId),
                     hiddenInput(QStringLiteral("redirect_uri"), VpsRedirectUri),
                     hiddenInput(QStringLiteral("response_type"), QStringLiteral("code")),
                     hiddenInput(QStringLiteral("code_challenge_method"), QStringLiteral("S256")),
                     hiddenInput(QStringLiteral("state"), authorization.state),
                     hiddenInput(QStringLiteral("code_challenge"), authorization.challenge));
    return Pages::page(status, QStringLiteral("QorvelVPS sign-in"), body);
}
} // namespace

HttpReply BrowserFlows::vpsSignInPage(const HttpRequest &request)
{
    const auto authorization = vpsAuthorization([&request](const char *name) {
        return request.query.queryItemValue(QLatin1String(name), QUrl::FullyDecoded);
    });
    if (!authorization)
        return Pages::message(400, QStringLiteral("Invalid sign-in request"),
                                     QStringLiteral("This sign-in request is not valid. Start it again from Qorvel."));
    return vpsForm(200, *authorization, QString());
}

void BrowserFlows::vpsSignIn(const HttpRequest &request, std::function<void(const HttpReply &)> done)
{
    const QUrlQuery form = formOf(request);
    const auto authorization = vpsAuthorization([&form](const char *name) { return field(form, name); });
    if (!authorization)
        return done(Pages::message(400, QStringLiteral("Invalid sign-in request"),
                                          QStringLiteral("This sign-in request is not valid. Start it again from Qorvel.")));
    const QString email = normalizedEmail(field(form, "email"));
    m_credentials.check(email, field(form, "password"), [this, authorization = *authorization, done](
                                                            const CredentialChecks::Result &check) {
        using Outcome = CredentialChecks::Result::Outcome;
        switch (check.outcome) {
        case Outcome::throttled:
            return done(vpsForm(429, authorization, QStringLiteral("Too many attempts. Wait a few minutes, then try again.")));
        case Outcome::busy:
            return done(vpsForm(503, authorization, QStringLiteral("Too many sign-ins at once. Try again in a moment.")));
        case Outcome::refused:
            return done(vpsForm(401, authorization, QStringLiteral("The e-mail address or password is incorrect.")));
        case Outcome::matched: break;
        }
        if (!check.user->confirmed)
            return done(vpsForm(403, authorization, QStringLiteral("Confirm your e-mail address first.")));
        const QString code = Crypto::randomToken();
        if (code.isEmpty())
            return done(Pages::message(500, QStringLiteral("Not signed in"), QStringLiteral("Try again.")));
        makeRoom(m_codes);
        m_codes.insert(Crypto::sha256Hex(code.toUtf8()),
                       {Purpose::signIn, authorization.challenge, authorization.state, check.user->id, QString(),
                        m_now() + CodeLifetime});
        QUrl callback(VpsRedirectUri);
        callback.setQuery(QUrlQuery{{QStringLiteral("code"), code}, {QStringLiteral("state"), authorization.state}});
        done(toApplication(callback));
    });
}

JsonReply BrowserFlows::completeVps(const QJsonObject &payload)
{
    if (stringMember(payload, "code").isEmpty() || stringMember(payload, "codeVerifier").isEmpty())
        return failure(400, "missing_required_field");
    const auto issued = redeem(stringMember(payload, "code"), stringMember(payload, "codeVerifier"), Purpose::signIn);
    // A Google code is no code of this issuer.
    if (!issued || issued->state.isEmpty())
        return failure(400, "invalid_grant");
    return m_sessions.startSession(issued->userId);
}

// Verification and deletion ------------------------------------------------------------------------

std::optional<JsonReply> BrowserFlows::signedInAccount(const QByteArray &authorization, QString &userId) const
{
    const auto user = m_sessions.signedInUser(authorization);
    if (const auto *refusal = std::get_if<JsonReply>(&user))
        return *refusal;
    userId = std::get<QString>(user);
    return std::nullopt;
}

JsonReply BrowserFlows::startReauthentication(const QJsonObject &payload, const QByteArray &authorization)
{
    QString userId;
    if (auto refusal = signedInAccount(authorization, userId))
        return *refusal;
    const QString challenge = stringMember(payload, "codeChallenge");
    if (challenge.isEmpty())
        return failure(400, "missing_required_field");
    if (!isToken(challenge))
        return failure(400, "invalid_request");
    if (googleUserId(false) != userId)
        return failure(403, "reauthentication_failed");
    const QString requestId = Crypto::randomToken();
    const QString proof = Crypto::randomToken(); // 32 bytes: 43 characters
    if (requestId.isEmpty() || proof.isEmpty())
        return failure(500, "auth_failed");
    const qint64 expiresAt = m_now() + PendingLifetime;
    makeRoom(m_pendingGoogle);
    makeRoom(m_proofs);
    m_pendingGoogle.insert(requestId, {Purpose::reauthentication, challenge, userId, expiresAt});
    m_proofs.insert(Crypto::sha256Hex(proof.toUtf8()), {userId, requestId, false, expiresAt});
    QUrl url = m_baseUrl;
    url.setPath(GooglePagePath);
    url.setQuery(QUrlQuery{{QStringLiteral("request"), requestId}});
    const auto user = m_store.userById(userId);
    const bool mfaRequired = user && authenticatorSecret(user->email).has_value();
    return {200, QJsonObject{{QStringLiteral("oauthURL"), url.toString(QUrl::FullyEncoded)},
                             {QStringLiteral("reauthenticationProof"), proof},
                             {QStringLiteral("mfaRequired"), mfaRequired}}};
}

JsonReply BrowserFlows::completeReauthentication(const QJsonObject &payload, const QByteArray &authorization)
{
    QString userId;
    if (auto refusal = signedInAccount(authorization, userId))
        return *refusal;
    const QString proof = stringMember(payload, "reauthenticationProof");
    if (stringMember(payload, "authCode").isEmpty() || stringMember(payload, "codeVerifier").isEmpty() || proof.isEmpty())
        return failure(400, "missing_required_field");
    auto it = m_proofs.find(Crypto::sha256Hex(proof.toUtf8()));
    if (it == m_proofs.end() || it->userId != userId)
        return failure(403, "reauthentication_failed");
    const auto issued = redeem(stringMember(payload, "authCode"), stringMember(payload, "codeVerifier"), Purpose::reauthentication);
    if (!issued || issued->requestId != it->requestId)
        return failure(401, "google_auth_failed");
    if (issued->userId != userId)
        return failure(403, "reauthentication_failed");
    if (auto refusal = checkAuthenticator(userId, stringMember(payload, "mfaCode").trimmed()))
        return *refusal;
    it->verified = true;
    return {200, {}};
}

JsonReply BrowserFlows::deleteGoogleAccount(const QJsonObject &payload, const QByteArray &authorization)
{
    QString userId;
    if (auto refusal = signedInAccount(authorization, userId))
        return *refusal;
    const QString proof = stringMember(payload, "reauthenticationProof");
    if (proof.isEmpty())
        return failure(400, "missing_required_field");
    const QString key = Crypto::sha256Hex(proof.toUtf8());
    const auto it = m_proofs.constFind(key);
    if (it == m_proofs.cend() || it->userId != userId || !it->verified)
        return failure(403, "reauthentication_failed");
    m_proofs.remove(key);
    if (!deleteUser(userId))
        return failure(500, "account_deletion_failed");
    return {200, {}};
}

void BrowserFlows::deleteAccount(const QJsonObject &payload, const QByteArray &authorization,
                                        EmailAccounts::Done done)
{
    QString userId;
    if (auto refusal = signedInAccount(authorization, userId))
        return done(*refusal);
    const QString password = stringMember(payload, "password");
    if (password.isEmpty())
        return done(failure(400, "missing_required_field"));
    const auto user = m_store.userById(userId);
    if (!user)
        return done(failure(401, "session_invalid"));
    const QString mfaCode = stringMember(payload, "mfaCode").trimmed();
    m_credentials.check(user->email, password, [this, userId, mfaCode, done](const CredentialChecks::Result &check) {
        if (auto refusal = check.refusal(failure(403, "reauthentication_failed")))
            return done(*refusal);
        if (check.user->id != userId)
            return done(failure(403, "reauthentication_failed"));
        if (auto refusal = checkAuthenticator(userId, mfaCode))
            return done(*refusal);
        if (!deleteUser(userId))
            return done(failure(500, "account_deletion_failed"));
        done({200, {}});
    });
}

bool BrowserFlows::deleteUser(const QString &userId)
{
    if (!m_store.deleteUser(userId))
        return false;
    // Pending browser steps of the account end with it.
    m_pendingGoogle.removeIf([&userId](auto entry) { return entry.value().userId == userId; });
    m_codes.removeIf([&userId](auto entry) { return entry.value().userId == userId; });
    m_proofs.removeIf([&userId](auto entry) { return entry.value().userId == userId; });
    return true;
}

HttpReply BrowserFlows::withFormTarget(HttpReply reply) const
{
    // The forms answer with a redirect to the application's scheme.
    for (auto &header : reply.headers) {
        if (header.first == "Content-Security-Policy")
            header.second = "default-src 'none'; style-src 'unsafe-inline'; form-action 'self' "
                + m_appScheme.toLatin1() + ": qorvelvps:";
    }
    return reply;
}

bool BrowserFlows::handlePage(const HttpRequest &request, std::function<void(const HttpReply &)> done)
{
    const QString vpsPath = QString::fromLatin1(IssuerPath) + VpsAuthSuffix;
    dropExpired();
    if (request.path == GooglePagePath && request.method == "GET")
        done(withFormTarget(googleConsentPage(request)));
    else if (request.path == GoogleConsentPath && request.method == "POST")
        done(withFormTarget(googleConsent(request)));
    else if (request.path == vpsPath && request.method == "GET")
        done(withFormTarget(vpsSignInPage(request)));
    else if (request.path == vpsPath && request.method == "POST")
        vpsSignIn(request, [this, done](const HttpReply &reply) { done(withFormTarget(reply)); });
    else
        return false;
    return true;
}

} // namespace qorvel::server
