#pragma once

#include "server/http/HttpMessage.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace qorvel::server {

class AuthorizationCodes;
class CredentialChecks;
class Sessions;

// The test backend's own sign-in: an OpenID Connect issuer (authorisation code with PKCE) whose
// sign-in page takes the e-mail address and password of an existing, confirmed account.
class IssuerSignIn {
public:
    IssuerSignIn(Sessions &sessions, CredentialChecks &credentials, AuthorizationCodes &codes);

    void setBaseUrl(const QUrl &baseUrl) { m_baseUrl = baseUrl; }
    // <base>/realms/qorvelvps
    QUrl issuerUrl() const;

    // The actions "start_vps_auth" and "complete_vps_auth".
    JsonReply start(const QJsonObject &payload);
    JsonReply complete(const QJsonObject &payload);

    // The parameters of an authorisation request, accepted only for the registered client and
    // redirect; `value` gives each parameter by name.
    struct Authorization {
        QString state;
        QString challenge;
    };
    static std::optional<Authorization> authorization(const std::function<QString(const char *name)> &value);

    // A sign-in on the issuer's page; a success hands the application a code through its callback link.
    struct SignIn {
        enum class Outcome { signedIn, throttled, busy, refused, unconfirmed, failed } outcome = Outcome::failed;
        QUrl callback; // when signed in
    };
    void signIn(const Authorization &authorization, const QString &email, const QString &password,
                std::function<void(const SignIn &signIn)> done);

    static constexpr const char *IssuerPath = "/realms/qorvelvps";
    static constexpr const char *AuthorizationPath = "/realms/qorvelvps/protocol/openid-connect/auth";
    static constexpr const char *ClientId = "qorvelvps-native";
    static constexpr const char *RedirectUri = "qorvelvps://auth/callback";

private:
    Sessions &m_sessions;
    CredentialChecks &m_credentials;
    AuthorizationCodes &m_codes;
    QUrl m_baseUrl;
};

} // namespace qorvel::server
