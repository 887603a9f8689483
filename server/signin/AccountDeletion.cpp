#include "server/signin/AccountDeletion.h"

#include "server/accounts/CredentialChecks.h"
#include "server/accounts/Sessions.h"
#include "server/signin/AuthorizationCodes.h"
#include "server/signin/Authenticators.h"
#include "server/signin/GoogleSignIn.h"
#include "server/storage/AccountStore.h"
#include "server/support/Crypto.h"

#include <variant>

namespace qorvel::server {

namespace {
constexpr qint64 ProofLifetime = 600; // as long as the consent it waits for
} // namespace

AccountDeletion::AccountDeletion(AccountStore &store, Sessions &sessions, CredentialChecks &credentials,
                                 AuthorizationCodes &codes, GoogleSignIn &google, Authenticators &authenticators,
                                 std::function<qint64()> now)
    : m_store(store), m_sessions(sessions), m_credentials(credentials), m_codes(codes), m_google(google),
      m_authenticators(authenticators), m_now(now), m_proofs(now)
{
}

JsonReply AccountDeletion::startGoogleVerification(const QJsonObject &payload, const QByteArray &authorization)
{
    const auto signedIn = m_sessions.signedInUser(authorization);
    if (const auto *refusal = std::get_if<JsonReply>(&signedIn))
        return *refusal;
    const QString userId = std::get<QString>(signedIn);
    const QString challenge = stringMember(payload, "codeChallenge");
    if (challenge.isEmpty())
        return failure(400, "missing_required_field");
    if (!AuthorizationCodes::isToken(challenge))
        return failure(400, "invalid_request");
    if (!m_google.isGoogleAccount(userId))
        return failure(403, "reauthentication_failed");
    const QString proof = Crypto::randomToken(); // 32 bytes: 43 characters
    const auto consent = proof.isEmpty() ? std::nullopt : m_google.startVerification(userId, challenge);
    if (!consent)
        return failure(500, "auth_failed");
    m_proofs.insert(Crypto::sha256Hex(proof.toUtf8()), {userId, consent->requestId, false, m_now() + ProofLifetime});
    const auto user = m_store.userById(userId);
    const bool mfaRequired = user && m_authenticators.isRequired(user->email);
    return {200, QJsonObject{{QStringLiteral("oauthURL"), consent->url.toString(QUrl::FullyEncoded)},
                             {QStringLiteral("reauthenticationProof"), proof},
                             {QStringLiteral("mfaRequired"), mfaRequired}}};
}

JsonReply AccountDeletion::completeGoogleVerification(const QJsonObject &payload, const QByteArray &authorization)
{
    const auto signedIn = m_sessions.signedInUser(authorization);
    if (const auto *refusal = std::get_if<JsonReply>(&signedIn))
        return *refusal;
    const QString userId = std::get<QString>(signedIn);
    const QString proof = stringMember(payload, "reauthenticationProof");
    if (stringMember(payload, "authCode").isEmpty() || stringMember(payload, "codeVerifier").isEmpty() || proof.isEmpty())
        return failure(400, "missing_required_field");
    Proof *waiting = m_proofs.find(Crypto::sha256Hex(proof.toUtf8()));
    if (!waiting || waiting->userId != userId)
        return failure(403, "reauthentication_failed");
    const auto grant = m_codes.redeem(stringMember(payload, "authCode"), stringMember(payload, "codeVerifier"),
                                      AuthorizationCodes::Purpose::reauthentication);
    if (!grant || grant->requestId != waiting->requestId)
        return failure(401, "google_auth_failed");
    if (grant->userId != userId)
        return failure(403, "reauthentication_failed");
    if (auto refusal = m_authenticators.check(userId, stringMember(payload, "mfaCode").trimmed()))
        return *refusal;
    waiting->verified = true;
    return {200, {}};
}

JsonReply AccountDeletion::deleteGoogleAccount(const QJsonObject &payload, const QByteArray &authorization)
{
    const auto signedIn = m_sessions.signedInUser(authorization);
    if (const auto *refusal = std::get_if<JsonReply>(&signedIn))
        return *refusal;
    const QString userId = std::get<QString>(signedIn);
    const QString proof = stringMember(payload, "reauthenticationProof");
    if (proof.isEmpty())
        return failure(400, "missing_required_field");
    const QString key = Crypto::sha256Hex(proof.toUtf8());
    const Proof *verified = m_proofs.find(key);
    if (!verified || verified->userId != userId || !verified->verified)
        return failure(403, "reauthentication_failed");
    m_proofs.remove(key);
    if (!deleteUser(userId))
        return failure(500, "account_deletion_failed");
    return {200, {}};
}

void AccountDeletion::deleteAccount(const QJsonObject &payload, const QByteArray &authorization,
                                    std::function<void(const JsonReply &)> done)
{
    const auto signedIn = m_sessions.signedInUser(authorization);
    if (const auto *refusal = std::get_if<JsonReply>(&signedIn))
        return done(*refusal);
    const QString userId = std::get<QString>(signedIn);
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
        if (auto refusal = m_authenticators.check(userId, mfaCode))
            return done(*refusal);
        if (!deleteUser(userId))
            return done(failure(500, "account_deletion_failed"));
        done({200, {}});
    });
}

bool AccountDeletion::deleteUser(const QString &userId)
{
    if (!m_store.deleteUser(userId))
        return false;
    // Pending browser steps of the account end with it.
    m_google.forgetUser(userId);
    m_codes.forgetUser(userId);
    m_proofs.forgetUser(userId);
    return true;
}

} // namespace qorvel::server
