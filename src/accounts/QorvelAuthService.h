#pragma once

#include "accounts/AuthenticatedSessionOwner.h"
#include "accounts/LatestRequestGeneration.h"
#include "accounts/QorvelAuthResponse.h"
#include "accounts/QorvelAuthSession.h"
#include "foundation/HttpTransport.h"
#include "foundation/QorvelDiagnosticEvent.h"
#include "model/UserFacingErrorCatalog.h"

#include <QCoroTask>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace qorvel {

class QorvelOAuthPresenter;
class SecureRandom;
class VPSRefreshScheduler;

// The account service: owns the signed-in session, publishes it and the state of the account flows,
// and is the only source of request authorization. It renews a token that is about to expire before
// handing it out (one renewal at a time, shared by every caller) and decides, when a token is
// rejected, whether to renew or to sign out. Main thread only.
class QorvelAuthService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY sessionChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)

public:
    // The side effects the service reaches the platform through, so its logic runs without it.
    // A default-built record is inert: nothing stored, nothing loaded, no endpoint.
    struct Dependencies {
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
        // Seconds since 1970; the system clock when unset.
        std::function<double()> now;
        // Browser sign-in and verification; the shared presenter when unset.
        QorvelOAuthPresenter *presenter = nullptr;
        // PKCE verifiers and states; the system generator when unset.
        SecureRandom *random = nullptr;
        // The test backend's issuer ("QorvelVPSAuthIssuer"); read from the bundle when unset.
        std::function<std::optional<QUrl>()> vpsIssuer;
        // Asks the user for a fresh authenticator code until one is valid; none when cancelled. The
        // modal prompt when unset.
        std::function<QCoro::Task<std::optional<QString>>()> requestAuthenticatorCode;
        // Reports each proactive renewal's duration (ms) and outcome to the latency dashboard.
        std::function<void(double, bool)> recordProactiveRefresh;
        // Monotonic seconds for that duration; the system uptime when unset.
        std::function<double()> uptime;

        bool usesProactiveSessionRefresh() const { return isVPSBuild || proactiveSessionRefreshEnabled; }

        // The running build's: the keyring store, its own HTTPS transport, the diagnostics log.
        static Dependencies live();
    };

    // What `save` did with a reply.
    enum class SaveOutcome { saved, incomplete, storeFailed };

    struct CorrectionAuthorization {
        std::optional<QString> bearer;
        // The wait may have included a renewal.
        bool waitedForRefresh = false;
    };

    static constexpr double requestTimeoutSeconds = 15;
    // After a renewal, none follows within this many seconds (of uptime), whatever the clock says.
    static constexpr double minimumRenewalIntervalSeconds = 60;
    static constexpr int maximumQuietAttempts = 6;
    static constexpr double quietAttemptSpacingSeconds = 6;

    // `scheduler` none: one of its own on the system clock and real time.
    // Inert: nothing stored or loaded, no endpoint.
    QorvelAuthService();
    explicit QorvelAuthService(Dependencies dependencies, VPSRefreshScheduler *scheduler = nullptr,
                               QObject *parent = nullptr);
    ~QorvelAuthService() override;
    static QorvelAuthService &shared();

    const std::optional<QorvelAuthSession> &session() const { return m_session; }
    bool isSignedIn() const { return m_session.has_value(); }
    QString displayEmail() const { return m_session ? m_session->userEmail : QString(); }
    bool isGoogleSession() const { return m_session && m_session->signInProvider == QStringLiteral("google"); }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &authError() const { return m_authError; }
    const std::optional<QString> &authNotice() const { return m_authNotice; }
    bool canCancelAccountDeletion() const { return m_canCancelAccountDeletion; }
    const std::optional<QString> &awaitingConfirmationEmail() const { return m_awaitingConfirmationEmail; }
    bool prefersSignInMode() const { return m_prefersSignInMode; }
    // Changes at every new sign-in and whenever the session is cleared, never at a renewal.
    const QUuid &loginGeneration() const { return m_loginGeneration; }
    VPSRefreshScheduler &vpsRefreshScheduler() { return *m_scheduler; }

    // "Bearer <token>" of the signed-in session, renewed first when it is due; none when signed out
    // or when the renewal failed.
    QCoro::Task<std::optional<QString>> authorizationBearer();
    QCoro::Task<CorrectionAuthorization> correctionAuthorization();
    // The header to resend a rejected request with: renews once when the rejected one is still
    // current, otherwise hands out the current one.
    QCoro::Task<std::optional<QString>> authorizationAfterRejection(QString rejected);
    // Brackets every request of the cloud client, so a proactive renewal never runs while one is in
    // flight. With proactive renewal: an id registered with the scheduler; otherwise none, and ending
    // none does nothing. Ending a successful correction (`anticipateNextCorrection`) plans the next
    // renewal ahead of the session's expiry.
    std::optional<QUuid> beginVPSRequest();
    void endVPSRequest(const std::optional<QUuid> &id, bool anticipateNextCorrection);

    // Clears the session when the header carries its token. True when it did.
    bool invalidateSessionIfUnauthorized(const QString &authorization);
    bool isCurrentAuthorization(const QString &authorization) const;
    // Runs `mutation` only while the header still carries the signed-in session's token.
    void applyIfCurrentAuthorization(const QString &authorization, const std::function<void()> &mutation);

    // One POST to the authentication endpoint. Throws QorvelAuthError, NetworkError (transport,
    // unchanged), DecodingError (a 200 that cannot be read) or CancellationError (service gone).
    QCoro::Task<QorvelAuthResponse> requestAuth(QMap<QString, QString> payload, std::optional<QString> authorization);
    // Turns a success reply into the published and stored session.
    SaveOutcome save(const QorvelAuthResponse &response, bool isRefresh);

    // E-mail accounts. Each returns false at once while another account operation runs.
    QCoro::Task<bool> signUp(QString email, QString password);
    QCoro::Task<bool> signIn(QString email, QString password);
    QCoro::Task<bool> resendConfirmation(QString email);
    QCoro::Task<bool> requestPasswordReset(QString email);
    // Signs in with the credentials of a sign-up that awaits its confirmation: on the confirmation
    // link (`fromCallback`) or quietly, at most six times, six seconds of uptime apart.
    QCoro::Task<bool> completePendingEmailConfirmation(bool fromCallback, double nowUptime);
    void clearPendingEmailConfirmation(bool resetMessages);

    // Browser sign-in (Google; the test backend's own OpenID Connect sign-in), each false at once while
    // another account operation runs or where the build does not offer it.
    QCoro::Task<bool> signInWithGoogle();
    QCoro::Task<bool> signInToVPS();
    // Test-backend builds: renews the session and reports whether identity, rotation and expiry hold.
    QCoro::Task<void> checkVPSSession();
    // Ends the session here and asks the service to revoke the account's sessions.
    QCoro::Task<void> signOut();
    // Permanent deletion, confirmed by the password or by signing in to Google again; an account
    // protected by an authenticator app also gives a fresh code. True when the account is gone.
    QCoro::Task<bool> deleteAccount(QString currentPassword, QString mfaCode);
    QCoro::Task<bool> deleteGoogleAccount();
    // Stops a Google deletion while its browser step is open.
    void cancelAccountDeletion();

    // The sentence shown for a failed account request.
    static QString userFacingError(const std::exception_ptr &error, UserFacingErrorCatalog::AuthenticationOperation operation);

Q_SIGNALS:
    // After every change of `session`: sign-in, renewal, sign-out, deletion.
    void sessionChanged();
    void isLoadingChanged();
    void authErrorChanged();
    void authNoticeChanged();
    void canCancelAccountDeletionChanged();
    void awaitingConfirmationEmailChanged();
    void prefersSignInModeChanged();

protected:
    // Publishes a new session.
    void setSession(std::optional<QorvelAuthSession> session);
    void clearSession(bool clearMessages);
    void setLoading(bool loading);
    void setAuthError(std::optional<QString> message);
    void setAuthNotice(std::optional<QString> message);
    void setAwaitingConfirmationEmail(std::optional<QString> email);
    void setPrefersSignInMode(bool prefers);

private:
    struct PendingConfirmationCredentials {
        QString email;
        QString password;
        int quietAttempts = 0;
        double lastQuietAttemptUptime = 0;
    };
    struct RefreshFlight;

    double now() const;
    double uptime() const;
    void record(QorvelDiagnosticEvent event) const;
    // Whether the signed-in token is due for renewal before it is handed out. A token received here is
    // judged by its lifetime as the service gave it, counted from its arrival on this computer's clock,
    // so a clock hours ahead or behind the service's never makes every token look expired.
    bool isDue() const;
    // The expiry to plan a proactive renewal for, on this computer's clock.
    std::optional<double> plannedExpiry() const;
    QCoro::Task<bool> refreshSession();
    static QCoro::Task<void> runProactiveRefresh(QPointer<QorvelAuthService> self, QorvelAuthSession snapshot);
    QCoro::Task<bool> performRefreshSession();
    static QCoro::Task<void> runRefresh(QPointer<QorvelAuthService> self, std::shared_ptr<RefreshFlight> flight);
    static QCoro::Task<bool> joinRefresh(std::shared_ptr<RefreshFlight> flight);
    QCoro::Task<bool> authenticate(QString action, QString email, QString password);
    QCoro::Task<bool> performEmailAction(QString action, QString email, QString successMessage);

    // Browser flows, sign-out and deletion.
    QorvelOAuthPresenter &presenter() const;
    SecureRandom &random() const;
    QCoro::Task<bool> runBrowserSignIn(QCoro::Task<QorvelAuthResponse> (QorvelAuthService::*perform)(),
                                       QString (*message)(const std::exception_ptr &));
    QCoro::Task<QorvelAuthResponse> performGoogleAuthentication();
    QCoro::Task<QorvelAuthResponse> performVPSAuthentication();
    bool finishBrowserSignIn(const QorvelAuthResponse &response, const std::exception_ptr &failure,
                             const QUuid &generation, QString (*message)(const std::exception_ptr &));
    QCoro::Task<std::optional<QString>> currentAuthorization(AuthenticatedSessionOwner owner,
                                                             std::optional<QUuid> generation);
    bool ownerMatchesSession(const AuthenticatedSessionOwner &owner) const;
    std::optional<QUuid> beginSensitiveAction(bool allowsCancellation);
    bool isCurrentSensitiveAction(const QUuid &generation, const AuthenticatedSessionOwner &owner) const;
    bool shouldPublishSensitiveActionResult(const QUuid &generation, const AuthenticatedSessionOwner &owner) const;
    void finishSensitiveAction(const QUuid &generation);
    bool deletionSucceeded(const QUuid &generation, const AuthenticatedSessionOwner &owner);
    bool deletionFailed(const std::exception_ptr &failure, const QUuid &generation,
                        const AuthenticatedSessionOwner &owner, UserFacingErrorCatalog::AuthenticationOperation operation);
    bool refuseDeletionWithoutSession();
    QCoro::Task<std::optional<QString>> requestFreshAuthenticatorCode();
    void setCanCancelAccountDeletion(bool canCancel);
    static QString googleSignInError(const std::exception_ptr &error);
    static QString googleReauthenticationError(const std::exception_ptr &error);

    Dependencies m_dependencies;
    std::unique_ptr<VPSRefreshScheduler> m_ownScheduler;
    VPSRefreshScheduler *m_scheduler;

    std::optional<QorvelAuthSession> m_session;
    bool m_isLoading = false;
    std::optional<QString> m_authError;
    std::optional<QString> m_authNotice;
    bool m_canCancelAccountDeletion = false;
    std::optional<QString> m_awaitingConfirmationEmail;
    bool m_prefersSignInMode = false;

    std::optional<PendingConfirmationCredentials> m_pendingConfirmation;
    std::shared_ptr<RefreshFlight> m_refreshFlight;
    // The token last received from the service and its expiry on this computer's clock (none: not
    // renewed ahead of time; a rejection renews it). A session loaded from the keyring has none and
    // is judged by its stored expiry.
    struct ReceivedToken {
        QString accessToken;
        std::optional<double> expiresAt;
    };
    std::optional<ReceivedToken> m_receivedToken;
    // Uptime of the last successful renewal.
    std::optional<double> m_lastRenewalUptime;
    QUuid m_loginGeneration = QUuid::createUuid();
    LatestRequestGeneration m_sensitiveActionGeneration;
};

} // namespace qorvel
