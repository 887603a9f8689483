#include "server/signin/GoogleSignIn.h"

#include "server/accounts/AccountRules.h"
#include "server/accounts/Sessions.h"
#include "server/storage/AccountStore.h"
#include "server/storage/CreditStore.h"
#include "server/storage/ServiceDatabase.h"
#include "server/support/Crypto.h"

#include <QUrlQuery>

namespace qorvel::server {

namespace {
constexpr qint64 PendingLifetime = 600; // a browser step left open longer starts again
} // namespace

GoogleSignIn::GoogleSignIn(ServiceDatabase &database, AccountStore &store, CreditStore &credits, Sessions &sessions,
                           AuthorizationCodes &codes, std::function<qint64()> now, QString appScheme)
    : m_db(database), m_store(store), m_credits(credits), m_sessions(sessions), m_codes(codes), m_now(now),
      m_appScheme(std::move(appScheme)), m_pending(now)
{
}

JsonReply GoogleSignIn::start(const QJsonObject &payload)
{
    const QString challenge = stringMember(payload, "codeChallenge");
    if (challenge.isEmpty() || stringMember(payload, "installationId").isEmpty())
        return failure(400, "missing_required_field");
    if (!AuthorizationCodes::isToken(challenge))
        return failure(400, "invalid_request");
    const auto consent = openConsent({AuthorizationCodes::Purpose::signIn, challenge, QString(), 0});
    if (!consent)
        return failure(500, "auth_failed");
    return {200, QJsonObject{{QStringLiteral("oauthURL"), consent->url.toString(QUrl::FullyEncoded)}}};
}

JsonReply GoogleSignIn::complete(const QJsonObject &payload)
{
    if (stringMember(payload, "authCode").isEmpty() || stringMember(payload, "codeVerifier").isEmpty()
        || stringMember(payload, "installationId").isEmpty())
        return failure(400, "missing_required_field");
    const auto grant = m_codes.redeem(stringMember(payload, "authCode"), stringMember(payload, "codeVerifier"),
                                      AuthorizationCodes::Purpose::signIn);
    // A code of the test backend's issuer is no Google code.
    if (!grant || !grant->state.isEmpty())
        return failure(401, "google_auth_failed");
    return m_sessions.startSession(grant->userId);
}

bool GoogleSignIn::isGoogleAccount(const QString &userId)
{
    return googleUserId(false) == userId;
}

std::optional<GoogleSignIn::Consent> GoogleSignIn::startVerification(const QString &userId, const QString &challenge)
{
    return openConsent({AuthorizationCodes::Purpose::reauthentication, challenge, userId, 0});
}

std::optional<GoogleSignIn::Consent> GoogleSignIn::openConsent(const PendingConsent &pending)
{
    const QString requestId = Crypto::randomToken();
    if (requestId.isEmpty())
        return std::nullopt;
    PendingConsent opened = pending;
    opened.expiresAt = m_now() + PendingLifetime;
    m_pending.insert(requestId, opened);
    QUrl url = m_baseUrl;
    url.setPath(QString::fromLatin1(ConsentPagePath));
    url.setQuery(QUrlQuery{{QStringLiteral("request"), requestId}});
    return Consent{requestId, url};
}

std::optional<GoogleSignIn::ConsentPrompt> GoogleSignIn::consentPrompt(const QString &requestId)
{
    const PendingConsent *pending = m_pending.find(requestId);
    if (!pending)
        return std::nullopt;
    return ConsentPrompt{pending->purpose, m_googleEmail};
}

std::optional<QUrl> GoogleSignIn::answerConsent(const QString &requestId, bool allowed)
{
    const std::optional<PendingConsent> pending = m_pending.take(requestId);
    if (!pending)
        return std::nullopt;
    QUrl callback;
    callback.setScheme(m_appScheme);
    callback.setHost(QStringLiteral("auth"));
    callback.setPath(QStringLiteral("/callback"));
    if (!allowed) {
        callback.setQuery(QUrlQuery{{QStringLiteral("error"), QStringLiteral("access_denied")}});
        return callback;
    }
    // A verification only ever speaks for the account that asked for it.
    const std::optional<QString> userId = googleUserId(pending->purpose == AuthorizationCodes::Purpose::signIn);
    AuthorizationCodes::Grant grant{pending->purpose, pending->challenge, QString(), userId.value_or(QString()),
                                    requestId, 0};
    if (pending->purpose == AuthorizationCodes::Purpose::reauthentication && grant.userId != pending->userId)
        grant.userId.clear(); // another Google account than the one being verified
    const QString code = userId ? m_codes.issue(grant) : QString();
    if (code.isEmpty()) {
        callback.setQuery(QUrlQuery{{QStringLiteral("error"), QStringLiteral("server_error")}});
        return callback;
    }
    callback.setQuery(QUrlQuery{{QStringLiteral("code"), code}});
    return callback;
}

std::optional<QString> GoogleSignIn::googleUserId(bool create)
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
        created.id = newId();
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

} // namespace qorvel::server
