#pragma once

#include "accounts/AuthEndpoint.h"
#include "accounts/AuthenticatedSessionOwner.h"
#include "accounts/AuthServiceDependencies.h"
#include "accounts/QorvelAuthResponse.h"
#include "accounts/QorvelAuthSession.h"

#include <QCoroTask>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace qorvel {

class AccountFlowState;
class VPSRefreshScheduler;

// Keeps the signed-in session: loads and stores it, renews it (one renewal at a time, shared by
// every caller; ahead of time where the build renews proactively), hands out its authorization,
// decides when a rejected token ends it, and ends it at sign-out. Main thread only.
class SessionKeeper : public QObject {
    Q_OBJECT
public:
    // What `save` did with a reply.
    enum class SaveOutcome { saved, incomplete, storeFailed };

    // A request's reply, or how it failed, for the flows that decide what a failure means.
    struct RequestOutcome {
        QorvelAuthResponse response;
        std::exception_ptr failure;
    };

    struct CorrectionAuthorization {
        std::optional<QString> bearer;
        // The wait may have included a renewal.
        bool waitedForRefresh = false;
    };

    // After a renewal, none follows within this many seconds (of uptime), whatever the clock says.
    static constexpr double minimumRenewalIntervalSeconds = 60;

    // `scheduler` none: no renewal ahead of expiry (a session is still renewed once due). Loads the stored
    // session, starting no renewal and no request, even for a session already due.
    SessionKeeper(const AuthServiceDependencies &dependencies, AccountFlowState &state, const AuthEndpoint &endpoint,
                  VPSRefreshScheduler *scheduler, QObject *parent = nullptr);
    ~SessionKeeper() override;

    const std::optional<QorvelAuthSession> &session() const { return m_session; }
    // Changes at every new sign-in and whenever the session is cleared, never at a renewal.
    const QUuid &loginGeneration() const { return m_loginGeneration; }

    QCoro::Task<std::optional<QString>> authorizationBearer();
    QCoro::Task<CorrectionAuthorization> correctionAuthorization();
    QCoro::Task<std::optional<QString>> authorizationAfterRejection(QString rejected);
    // The bearer while `owner`'s session is signed in, before and after a renewal that may come first.
    QCoro::Task<std::optional<QString>> authorizationFor(AuthenticatedSessionOwner owner);
    bool ownerMatchesSession(const AuthenticatedSessionOwner &owner) const;

    std::optional<QUuid> beginVPSRequest();
    void endVPSRequest(const std::optional<QUuid> &id, bool anticipateNextCorrection);

    bool invalidateSessionIfUnauthorized(const QString &authorization);
    bool isCurrentAuthorization(const QString &authorization) const;
    void applyIfCurrentAuthorization(const QString &authorization, const std::function<void()> &mutation);

    // One request to the endpoint; a rejection that shows the session dead clears it, but only while
    // the rejected header still carries its token. Throws what the endpoint throws.
    QCoro::Task<QorvelAuthResponse> request(QMap<QString, QString> payload, std::optional<QString> authorization);
    // The same request, its failure kept rather than thrown.
    QCoro::Task<RequestOutcome> tryRequest(QMap<QString, QString> payload, std::optional<QString> authorization);
    // Turns a success reply into the published and stored session.
    SaveOutcome save(const QorvelAuthResponse &response, bool isRefresh);

    void setSession(std::optional<QorvelAuthSession> session);
    void clearSession(bool clearMessages);

    QCoro::Task<void> signOut();
    QCoro::Task<void> checkVPSSession();

Q_SIGNALS:
    void sessionChanged();

private:
    void cancelScheduledRenewal();
    struct RefreshFlight;
    // The token last received from the service and its expiry on this computer's clock (none: not
    // renewed ahead of time; a rejection renews it). A session loaded from the keyring has none and
    // is judged by its stored expiry.
    struct ReceivedToken {
        QString accessToken;
        std::optional<double> expiresAt;
    };

    // Whether the signed-in token is due for renewal before it is handed out. A token received here is
    // judged by its lifetime as the service gave it, counted from its arrival on this computer's clock,
    // so a clock hours ahead or behind the service's never makes every token look expired.
    bool isDue() const;
    // The expiry to plan a proactive renewal for, on this computer's clock.
    std::optional<double> plannedExpiry() const;
    QCoro::Task<bool> refreshSession();
    static QCoro::Task<void> runProactiveRefresh(QPointer<SessionKeeper> self, QorvelAuthSession snapshot);
    QCoro::Task<bool> performRefreshSession();
    static QCoro::Task<void> runRefresh(QPointer<SessionKeeper> self, std::shared_ptr<RefreshFlight> flight);
    static QCoro::Task<bool> joinRefresh(std::shared_ptr<RefreshFlight> flight);
    // Asks the service to revoke the signed-in sessions; true when it could not confirm that it did.
    QCoro::Task<bool> revoke(QorvelAuthSession signedIn, AuthenticatedSessionOwner owner);

    const AuthServiceDependencies &m_dependencies;
    AccountFlowState &m_state;
    const AuthEndpoint &m_endpoint;
    VPSRefreshScheduler *m_scheduler;

    std::optional<QorvelAuthSession> m_session;
    std::shared_ptr<RefreshFlight> m_refreshFlight;
    std::optional<ReceivedToken> m_receivedToken;
    // Uptime of the last successful renewal.
    std::optional<double> m_lastRenewalUptime;
    QUuid m_loginGeneration = QUuid::createUuid();
};

} // namespace qorvel
