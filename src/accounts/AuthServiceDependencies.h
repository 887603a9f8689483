#pragma once

#include "accounts/QorvelAuthSession.h"
#include "foundation/HttpTransport.h"
#include "foundation/QorvelDiagnosticEvent.h"

#include <QCoroTask>
#include <QUrl>

#include <functional>
#include <optional>

namespace qorvel {

class QorvelOAuthPresenter;
class SecureRandom;

// The side effects the account service reaches the platform through, so its logic runs without it.
// A default-built record is inert: nothing stored, nothing loaded, no endpoint. The service's
// collaborators share the one record their service owns.
struct AuthServiceDependencies {
    std::function<std::optional<QorvelAuthSession>()> loadSession;
    // True when the session's JSON was stored.
    std::function<bool(const QByteArray &)> storeSession;
    // True when no session is stored any more. A failed delete is reported, never ignored: the
    // store then keeps the session from coming back at the next load.
    std::function<bool()> deleteSession;
    std::function<std::optional<QUrl>()> authURL;
    std::function<QCoro::Task<HttpResponse>(HttpRequest)> send;
    std::function<QString()> installationID;
    bool isVPSBuild = false;
    std::function<void(QorvelDiagnosticEvent)> record;
    bool proactiveSessionRefreshEnabled = false;
    bool usesVPSPrototypeAuth = false;
    // Seconds since 1970; 0 when unset.
    std::function<double()> now;
    // Browser sign-in and verification; none: the browser is unavailable.
    QorvelOAuthPresenter *presenter = nullptr;
    // PKCE verifiers and states; none: the browser is unavailable.
    SecureRandom *random = nullptr;
    // The test backend's issuer ("QorvelVPSAuthIssuer"); none when unset.
    std::function<std::optional<QUrl>()> vpsIssuer;
    // Asks the user for a fresh authenticator code until one is valid; none when cancelled (or unset).
    std::function<QCoro::Task<std::optional<QString>>()> requestAuthenticatorCode;
    // Reports each proactive renewal's duration (ms) and outcome to the latency dashboard.
    std::function<void(double, bool)> recordProactiveRefresh;
    // Monotonic seconds for that duration and the renewals' spacing; 0 when unset.
    std::function<double()> uptime;
    // Called once a sign-out or an account deletion has left nobody signed in here: what other parts
    // of the application keep of an account in the user's files goes too (a tracked payment order).
    std::function<void()> forgetAccount;

    bool usesProactiveSessionRefresh() const { return isVPSBuild || proactiveSessionRefreshEnabled; }

    // What the record leaves unset, filled in. The presenter and the generator throw
    // QorvelOAuthError browserUnavailable when unset.
    double wallTime() const;
    double uptimeNow() const;
    void recordEvent(QorvelDiagnosticEvent event) const;
    void forgetAccountTraces() const;
    QString installation() const;
    QorvelOAuthPresenter &oauthPresenter() const;
    SecureRandom &secureRandom() const;
    // The scheme of the build's Google callback link.
    QString googleCallbackScheme() const;

    // The running build's: the keyring store, its own HTTPS transport, the diagnostics log.
    static AuthServiceDependencies live();
};

} // namespace qorvel
