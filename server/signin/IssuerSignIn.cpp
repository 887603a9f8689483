#include "server/signin/IssuerSignIn.h"

#include "server/accounts/AccountRules.h"
#include "server/accounts/CredentialChecks.h"
#include "server/accounts/Sessions.h"
#include "server/signin/AuthorizationCodes.h"

#include <QUrlQuery>

namespace qorvel::server {

IssuerSignIn::IssuerSignIn(Sessions &sessions, CredentialChecks &credentials, AuthorizationCodes &codes)
    : m_sessions(sessions), m_credentials(credentials), m_codes(codes)
{
}

QUrl IssuerSignIn::issuerUrl() const
{
    QUrl url = m_baseUrl;
    url.setPath(QString::fromLatin1(IssuerPath));
    return url;
}

JsonReply IssuerSignIn::start(const QJsonObject &payload)
{
    const QString state = stringMember(payload, "state");
    const QString challenge = stringMember(payload, "codeChallenge");
    if (state.isEmpty() || challenge.isEmpty())
        return failure(400, "missing_required_field");
    if (!AuthorizationCodes::isToken(state) || !AuthorizationCodes::isToken(challenge))
        return failure(400, "invalid_request");
    QUrl url = m_baseUrl;
    url.setPath(QString::fromLatin1(AuthorizationPath));
    url.setQuery(QUrlQuery{{QStringLiteral("client_id"), QString::fromLatin1(ClientId)},
                           {QStringLiteral("redirect_uri"), QString::fromLatin1(RedirectUri)},
                           {QStringLiteral("response_type"), QStringLiteral("code")},
                           {QStringLiteral("scope"), QStringLiteral("openid email")},
                           {QStringLiteral("state"), state},
                           {QStringLiteral("code_challenge"), challenge},
                           {QStringLiteral("code_challenge_method"), QStringLiteral("S256")}});
    return {200, QJsonObject{{QStringLiteral("oauthURL"), url.toString(QUrl::FullyEncoded)}}};
}

JsonReply IssuerSignIn::complete(const QJsonObject &payload)
{
    if (stringMember(payload, "code").isEmpty() || stringMember(payload, "codeVerifier").isEmpty())
        return failure(400, "missing_required_field");
    const auto grant = m_codes.redeem(stringMember(payload, "code"), stringMember(payload, "codeVerifier"),
                                      AuthorizationCodes::Purpose::signIn);
    // A Google code is no code of this issuer.
    if (!grant || grant->state.isEmpty())
        return failure(400, "invalid_grant");
    return m_sessions.startSession(grant->userId);
}

std::optional<IssuerSignIn::Authorization> IssuerSignIn::authorization(const std::function<QString(const char *)> &value)
{
    if (value("client_id") != QLatin1String(ClientId) || value("redirect_uri") != QLatin1String(RedirectUri)
        || value("response_type") != QLatin1String("code") || value("code_challenge_method") != QLatin1String("S256")
        || !AuthorizationCodes::isToken(value("state")) || !AuthorizationCodes::isToken(value("code_challenge")))
        return std::nullopt;
    return Authorization{value("state"), value("code_challenge")};
}

void IssuerSignIn::signIn(const Authorization &authorization, const QString &email, const QString &password,
                          std::function<void(const SignIn &)> done)
{
    m_credentials.check(normalizedEmail(email), password, [this, authorization, done](const CredentialChecks::Result &check) {
        using Outcome = CredentialChecks::Result::Outcome;
        switch (check.outcome) {
        case Outcome::throttled: return done({SignIn::Outcome::throttled, {}});
        case Outcome::busy: return done({SignIn::Outcome::busy, {}});
        case Outcome::refused: return done({SignIn::Outcome::refused, {}});
        case Outcome::matched: break;
        }
        if (!check.user->confirmed)
            return done({SignIn::Outcome::unconfirmed, {}});
        const QString code = m_codes.issue({AuthorizationCodes::Purpose::signIn, authorization.challenge,
                                            authorization.state, check.user->id, QString(), 0});
        if (code.isEmpty())
            return done({SignIn::Outcome::failed, {}});
        QUrl callback(QString::fromLatin1(RedirectUri));
        callback.setQuery(QUrlQuery{{QStringLiteral("code"), code}, {QStringLiteral("state"), authorization.state}});
        done({SignIn::Outcome::signedIn, callback});
    });
}

} // namespace qorvel::server
