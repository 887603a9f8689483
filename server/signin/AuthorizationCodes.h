#pragma once

#include "server/signin/PendingSteps.h"

#include <QString>

#include <functional>
#include <optional>

namespace qorvel::server {

// The single-use codes that a browser step hands back to the application through its callback link,
// each bound to the PKCE challenge of the request that started the step. Only their digests are kept.
class AuthorizationCodes {
public:
    enum class Purpose { signIn, reauthentication };
    struct Grant {
        Purpose purpose = Purpose::signIn;
        QString challenge;
        QString state;        // the test backend's codes only
        QString userId;       // the account the code signs in or verifies
        QString requestId;    // Google: the pending authorisation it answers
        qint64 expiresAt = 0;
    };

    explicit AuthorizationCodes(std::function<qint64()> now);

    // A new code for the grant, which lasts CodeLifetime; empty when there were no random bytes for it.
    QString issue(Grant grant);
    // The grant of a code, once: the code is spent whatever the outcome, so that a wrong verifier cannot
    // be tried again. None when the code is unknown, expired, of another purpose or of another challenge.
    std::optional<Grant> redeem(const QString &code, const QString &verifier, Purpose purpose);
    void forgetUser(const QString &userId) { m_grants.forgetUser(userId); }

    // A PKCE challenge, verifier, state or proof: 43 to 128 base64url characters.
    static bool isToken(const QString &text);

    static constexpr qint64 CodeLifetime = 120;

private:
    std::function<qint64()> m_now;
    PendingSteps<Grant> m_grants; // by SHA-256 of the code
};

} // namespace qorvel::server
