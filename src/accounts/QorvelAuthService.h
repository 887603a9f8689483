#pragma once

#include "accounts/AccountFlowState.h"
#include "accounts/AuthServiceDependencies.h"
#include "accounts/EmailAccountFlows.h"
#include "accounts/QorvelAuthResponse.h"
#include "accounts/QorvelAuthSession.h"
#include "accounts/SessionKeeper.h"
#include "model/UserFacingErrorCatalog.h"

#include <QCoroTask>
#include <QMap>
#include <QObject>
#include <QUrl>
#include <QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace qorvel {

class AccountDeletion;
class AuthEndpoint;
class BrowserSignIn;
class VPSRefreshScheduler;

// The account service: owns the signed-in session, publishes it and the state of the account flows,
// and is the only source of request authorization. A facade: the session keeper keeps, renews,
// authorizes and ends the session; the e-mail flows, the browser sign-in and the account deletion
// run the flows; the flow state holds what they publish; every request goes to the endpoint. Main
// thread only.
class QorvelAuthService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY sessionChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)

public:
    using Dependencies = AuthServiceDependencies;
    using SaveOutcome = SessionKeeper::SaveOutcome;
    using CorrectionAuthorization = SessionKeeper::CorrectionAuthorization;

    static constexpr double requestTimeoutSeconds = AuthEndpoint::requestTimeoutSeconds;
    static constexpr double minimumRenewalIntervalSeconds = SessionKeeper::minimumRenewalIntervalSeconds;
    static constexpr int maximumQuietAttempts = EmailAccountFlows::maximumQuietAttempts;
    static constexpr double quietAttemptSpacingSeconds = EmailAccountFlows::quietAttemptSpacingSeconds;

    // `scheduler` none: no renewal ahead of expiry (a session is still renewed once due).
    // Inert: nothing stored or loaded, no endpoint.
    QorvelAuthService();
    explicit QorvelAuthService(Dependencies dependencies, VPSRefreshScheduler *scheduler = nullptr,
                               QObject *parent = nullptr);
    ~QorvelAuthService() override;
    static QorvelAuthService &shared();

    const std::optional<QorvelAuthSession> &session() const { return m_keeper->session(); }
    bool isSignedIn() const { return session().has_value(); }
    QString displayEmail() const { return session() ? session()->userEmail : QString(); }
    bool isGoogleSession() const { return session() && session()->signInProvider == QStringLiteral("google"); }
    bool isLoading() const { return m_state->isLoading(); }
    const std::optional<QString> &authError() const { return m_state->authError(); }
    const std::optional<QString> &authNotice() const { return m_state->authNotice(); }
    bool canCancelAccountDeletion() const { return m_state->canCancelAccountDeletion(); }
    const std::optional<QString> &awaitingConfirmationEmail() const { return m_state->awaitingConfirmationEmail(); }
    bool prefersSignInMode() const { return m_state->prefersSignInMode(); }
    // Changes at every new sign-in and whenever the session is cleared, never at a renewal.
    const QUuid &loginGeneration() const { return m_keeper->loginGeneration(); }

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
    // unchanged) or DecodingError (a 200 that cannot be read).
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

private:
    // Declared in the order they are built: each uses only those above it, and goes before them.
    Dependencies m_dependencies;
    std::unique_ptr<AccountFlowState> m_state;
    std::unique_ptr<AuthEndpoint> m_endpoint;
    std::unique_ptr<SessionKeeper> m_keeper;
    std::unique_ptr<EmailAccountFlows> m_email;
    std::unique_ptr<BrowserSignIn> m_browser;
    std::unique_ptr<AccountDeletion> m_deletion;
};

} // namespace qorvel
