#include "accounts/SessionKeeper.h"

#include "accounts/AccountFlowState.h"
#include "accounts/AuthFailureClassification.h"
#include "accounts/SessionInvalidationPolicy.h"
#include "accounts/VPSRefreshScheduler.h"
#include "core/Sleeper.h"

namespace qorvel {

namespace {

using Operation = UserFacingErrorCatalog::AuthenticationOperation;
using AuthFailure = UserFacingErrorCatalog::AuthenticationFailure;
using FlowFailure = UserFacingErrorCatalog::AccountFlowFailure;

QMap<QString, QString> signOutPayload()
{
    return {{QStringLiteral("action"), QStringLiteral("sign_out")}};
}

} // namespace

// One renewal in flight: every caller that asks meanwhile waits for the same result.
struct SessionKeeper::RefreshFlight {
    std::optional<bool> result;
    QList<QPointer<detail::Waker>> waiters;
};

SessionKeeper::SessionKeeper(const AuthServiceDependencies &dependencies, AccountFlowState &state,
                             const AuthEndpoint &endpoint, VPSRefreshScheduler *scheduler, QObject *parent)
    : QObject(parent), m_dependencies(dependencies), m_state(state), m_endpoint(endpoint), m_scheduler(scheduler)
{
    if (m_dependencies.loadSession)
        m_session = m_dependencies.loadSession();
}

SessionKeeper::~SessionKeeper() = default;

bool SessionKeeper::isDue() const
{
    if (!m_session)
        return false;
    if (m_lastRenewalUptime && m_dependencies.uptimeNow() - *m_lastRenewalUptime < minimumRenewalIntervalSeconds)
        return false;
    const double now = m_dependencies.wallTime();
    if (m_receivedToken && m_receivedToken->accessToken == m_session->accessToken)
        return m_receivedToken->expiresAt && now > *m_receivedToken->expiresAt - QorvelAuthSession::refreshLeewaySeconds;
    return m_session->shouldRefresh(now);
}

std::optional<double> SessionKeeper::plannedExpiry() const
{
    if (!m_session)
        return std::nullopt;
    if (m_receivedToken && m_receivedToken->accessToken == m_session->accessToken)
        return m_receivedToken->expiresAt;
    return m_session->expiresAt;
}

// The session -------------------------------------------------------------------------------------

void SessionKeeper::setSession(std::optional<QorvelAuthSession> session)
{
    m_session = std::move(session);
    Q_EMIT sessionChanged();
}

void SessionKeeper::clearSession(bool clearMessages)
{
    cancelScheduledRenewal();
    m_loginGeneration = QUuid::createUuid();
    m_state.endConfirmationWait();
    setSession(std::nullopt);
    if (clearMessages)
        m_state.clearMessages();
    // The store keeps a failed delete from bringing the session back; it still goes on record.
    const bool deleted = !m_dependencies.deleteSession || m_dependencies.deleteSession();
    if (!deleted)
        m_dependencies.recordEvent(QorvelDiagnosticEvent::sessionPersistenceFailed);
}

SessionKeeper::SaveOutcome SessionKeeper::save(const QorvelAuthResponse &response, bool isRefresh)
{
    if (!response.accessToken || !response.user || !response.user->id || !response.user->email)
        return SaveOutcome::incomplete;

    const double received = m_dependencies.wallTime();
    std::optional<double> expiresAt = response.expiresAt;
    if (!expiresAt && response.expiresIn)
        expiresAt = received + double(*response.expiresIn);
    // Judged by the lifetime the service gave, from now on this computer's clock. An expiry alone is
    // taken as it stands unless it is due already on arrival: then the clocks disagree (or the token
    // lives less than the renewal's leeway), and only a rejection renews it.
    ReceivedToken token{*response.accessToken, std::nullopt};
    if (response.expiresIn)
        token.expiresAt = received + double(*response.expiresIn);
    else if (expiresAt && received <= *expiresAt - QorvelAuthSession::refreshLeewaySeconds)
        token.expiresAt = expiresAt;
    // Built from the reply alone: nothing carries over from the previous session.
    const QorvelAuthSession session{*response.accessToken, response.refreshToken,    expiresAt,
                                    *response.user->id,    *response.user->email,   response.user->provider};

    // Stored before it is published: a session the keyring refused would show the user signed in
    // now and be gone at the next start. On failure everything stays as it was.
    if (!m_dependencies.storeSession || !m_dependencies.storeSession(session.toJson())) {
        m_dependencies.recordEvent(QorvelDiagnosticEvent::sessionPersistenceFailed);
        m_state.setAuthError(
            UserFacingErrorCatalog::authentication(AuthFailure::secureStorageUnavailable(), Operation::signIn));
        return SaveOutcome::storeFailed;
    }

    cancelScheduledRenewal();
    m_receivedToken = token;
    if (!isRefresh) {
        m_lastRenewalUptime.reset();
        m_loginGeneration = QUuid::createUuid();
        m_state.endConfirmationWait();
        m_state.clearMessages();
    }
    setSession(session);
    return SaveOutcome::saved;
}

QCoro::Task<QorvelAuthResponse> SessionKeeper::request(QMap<QString, QString> payload,
                                                       std::optional<QString> authorization)
{
    QPointer<SessionKeeper> self(this);
    try {
        co_return co_await m_endpoint.post(std::move(payload), authorization);
    } catch (const QorvelAuthError &failure) {
        // A dead session is cleared only when the rejected header still carries its token.
        if (authorization && self && failure.kind() == QorvelAuthError::Kind::http
            && SessionInvalidationPolicy::shouldInvalidateSession(failure.status(), failure.code()))
            self->invalidateSessionIfUnauthorized(*authorization);
        throw;
    }
}

QCoro::Task<SessionKeeper::RequestOutcome> SessionKeeper::tryRequest(QMap<QString, QString> payload,
                                                                     std::optional<QString> authorization)
{
    RequestOutcome outcome;
    try {
        outcome.response = co_await request(std::move(payload), std::move(authorization));
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

// Authorization -----------------------------------------------------------------------------------

bool SessionKeeper::isCurrentAuthorization(const QString &authorization) const
{
    return SessionInvalidationPolicy::authorizationMatchesAccessToken(
        authorization, m_session ? std::optional<QString>(m_session->accessToken) : std::nullopt);
}

void SessionKeeper::applyIfCurrentAuthorization(const QString &authorization, const std::function<void()> &mutation)
{
    if (isCurrentAuthorization(authorization) && mutation)
        mutation();
}

bool SessionKeeper::invalidateSessionIfUnauthorized(const QString &authorization)
{
    if (!isCurrentAuthorization(authorization))
        return false;
    m_dependencies.recordEvent(QorvelDiagnosticEvent::sessionRequestRejected);
    clearSession(true);
    return true;
}

bool SessionKeeper::ownerMatchesSession(const AuthenticatedSessionOwner &owner) const
{
    return m_session && owner.matches(m_session->userId, m_session->accessToken);
}

QCoro::Task<std::optional<QString>> SessionKeeper::authorizationBearer()
{
    QPointer<SessionKeeper> self(this);
    if (m_dependencies.usesProactiveSessionRefresh() && m_refreshFlight) {
        const bool renewed = co_await refreshSession();
        if (!self || !renewed)
            co_return std::nullopt;
    }
    if (!m_session)
        co_return std::nullopt;
    if (isDue()) {
        const bool renewed = co_await refreshSession();
        if (!self || !renewed || !m_session)
            co_return std::nullopt;
    }
    co_return QStringLiteral("Bearer ") + m_session->accessToken;
}

QCoro::Task<SessionKeeper::CorrectionAuthorization> SessionKeeper::correctionAuthorization()
{
    const bool waited = isDue() || (m_dependencies.usesProactiveSessionRefresh() && m_refreshFlight);
    const std::optional<QString> bearer = co_await authorizationBearer();
    co_return CorrectionAuthorization{bearer, waited};
}

QCoro::Task<std::optional<QString>> SessionKeeper::authorizationAfterRejection(QString rejected)
{
    QPointer<SessionKeeper> self(this);
    if (!m_session)
        co_return std::nullopt;
    if (isCurrentAuthorization(rejected)) {
        m_dependencies.recordEvent(QorvelDiagnosticEvent::sessionRecoveryAttempted);
        const bool renewed = co_await refreshSession();
        if (!self || !renewed)
            co_return std::nullopt;
    }
    // A stale header: another request renewed the session already, so its token is the one to use.
    co_return co_await authorizationBearer();
}

QCoro::Task<std::optional<QString>> SessionKeeper::authorizationFor(AuthenticatedSessionOwner owner)
{
    QPointer<SessionKeeper> self(this);
    if (!ownerMatchesSession(owner))
        co_return std::nullopt;
    const std::optional<QString> bearer = co_await authorizationBearer();
    if (!self || !bearer)
        co_return std::nullopt;
    // A renewal replaced the token meanwhile: the owner still matches when it names the same session.
    if (!ownerMatchesSession(owner))
        co_return std::nullopt;
    co_return bearer;
}

// Proactive renewal --------------------------------------------------------------------------------

void SessionKeeper::cancelScheduledRenewal()
{
    if (m_scheduler)
        m_scheduler->cancel();
}

std::optional<QUuid> SessionKeeper::beginVPSRequest()
{
    if (!m_dependencies.usesProactiveSessionRefresh() || !m_scheduler)
        return std::nullopt;
    const QUuid id = QUuid::createUuid();
    m_scheduler->beginUse(id);
    return id;
}

void SessionKeeper::endVPSRequest(const std::optional<QUuid> &id, bool anticipateNextCorrection)
{
    if (!id)
        return;
    m_scheduler->endUse(*id);
    if (!anticipateNextCorrection || !m_session || !m_session->refreshToken || m_state.isLoading())
        return;
    const QorvelAuthSession snapshot = *m_session;
    QPointer<SessionKeeper> self(this);
    m_scheduler->schedule(plannedExpiry(), [self, snapshot]() { return runProactiveRefresh(self, snapshot); });
}

QCoro::Task<void> SessionKeeper::runProactiveRefresh(QPointer<SessionKeeper> self, QorvelAuthSession snapshot)
{
    // A sign-out, a new sign-in, a renewal or an account flow since the plan was made wins.
    if (!self || self->m_state.isLoading() || self->m_session != snapshot)
        co_return;
    const double start = self->m_dependencies.uptimeNow();
    const bool renewed = co_await self->refreshSession();
    if (self && self->m_dependencies.recordProactiveRefresh)
        self->m_dependencies.recordProactiveRefresh((self->m_dependencies.uptimeNow() - start) * 1000.0, renewed);
}

// Renewal -----------------------------------------------------------------------------------------

QCoro::Task<bool> SessionKeeper::refreshSession()
{
    if (m_refreshFlight)
        co_return co_await joinRefresh(m_refreshFlight);
    auto flight = std::make_shared<RefreshFlight>();
    m_refreshFlight = flight;
    // The renewal runs on its own, so a caller that stops waiting never ends it for the others.
    runRefresh(QPointer<SessionKeeper>(this), flight);
    co_return co_await joinRefresh(flight);
}

QCoro::Task<void> SessionKeeper::runRefresh(QPointer<SessionKeeper> self, std::shared_ptr<RefreshFlight> flight)
{
    bool renewed = false;
    if (self) {
        try {
            renewed = co_await self->performRefreshSession();
        } catch (...) {
            renewed = false;
        }
    }
    flight->result = renewed;
    if (self && self->m_refreshFlight == flight)
        self->m_refreshFlight.reset();
    for (const QPointer<detail::Waker> &waiter : std::as_const(flight->waiters)) {
        if (waiter)
            waiter->wake();
    }
}

QCoro::Task<bool> SessionKeeper::joinRefresh(std::shared_ptr<RefreshFlight> flight)
{
    if (!flight->result) {
        detail::Waker waker;
        flight->waiters.append(QPointer<detail::Waker>(&waker));
        const CancelToken never;
        co_await detail::waitForWake(waker, never);
    }
    co_return flight->result.value_or(false);
}

QCoro::Task<bool> SessionKeeper::performRefreshSession()
{
    QPointer<SessionKeeper> self(this);
    const std::optional<QorvelAuthSession> snapshot = m_session;
    if (!snapshot || !snapshot->refreshToken) {
        m_dependencies.recordEvent(QorvelDiagnosticEvent::sessionRefreshFailed);
        clearSession(true);
        co_return false;
    }

    QMap<QString, QString> payload;
    payload.insert(QStringLiteral("action"), QStringLiteral("refresh"));
    payload.insert(QStringLiteral("refreshToken"), *snapshot->refreshToken);
    const RequestOutcome attempt = co_await tryRequest(payload, std::nullopt);
    const QorvelAuthResponse &response = attempt.response;
    const std::exception_ptr &failure = attempt.failure;
    if (!self)
        co_return false;

    if (!failure) {
        // A sign-out, a new sign-in or another renewal happened meanwhile: the newer state stands.
        if (m_session != snapshot)
            co_return false;
        if (save(response, true) == SaveOutcome::saved) {
            m_lastRenewalUptime = m_dependencies.uptimeNow();
            m_state.clearMessages();
            co_return true;
        }
        m_dependencies.recordEvent(QorvelDiagnosticEvent::sessionRefreshFailed);
        clearSession(true);
        co_return false;
    }

    const std::optional<QorvelAuthError> http = AuthFailureClassification::httpFailure(failure);
    if (http && (http->status() == 400 || http->status() == 401)) {
        if (m_session == snapshot) {
            m_dependencies.recordEvent(QorvelDiagnosticEvent::sessionRefreshRejected);
            clearSession(true);
        }
        co_return false;
    }
    // Network failures, time-outs, other statuses and unreadable replies keep the session: the next
    // request tries again.
    if (m_session == snapshot)
        m_state.setAuthError(AuthFailureClassification::sentence(failure, Operation::refreshSession));
    co_return false;
}

// Sign-out ------------------------------------------------------------------------------------------

QCoro::Task<void> SessionKeeper::signOut()
{
    if (m_state.isLoading())
        co_return;
    QPointer<SessionKeeper> self(this);
    // Sign-ins still in flight must not store their result.
    m_loginGeneration = QUuid::createUuid();
    m_state.setLoading(true);

    if (m_dependencies.usesProactiveSessionRefresh()) {
        cancelScheduledRenewal();
        if (m_refreshFlight) {
            co_await joinRefresh(m_refreshFlight);
            if (!self)
                co_return;
        }
    }

    const std::optional<QorvelAuthSession> signedIn = m_session;
    m_state.clearMessages();
    bool unconfirmed = false;
    if (signedIn) {
        const AuthenticatedSessionOwner owner(signedIn->userId, signedIn->accessToken);
        unconfirmed = co_await revoke(*signedIn, owner);
        if (!self)
            co_return;
        // A session another sign-in put in place meanwhile is never touched.
        if (ownerMatchesSession(owner))
            clearSession(false);
    }

    if (!m_session) {
        if (unconfirmed)
            m_state.setAuthError(UserFacingErrorCatalog::accountFlow(FlowFailure::signOutUnconfirmed));
        m_dependencies.recordEvent(QorvelDiagnosticEvent::sessionSignedOut);
        m_dependencies.forgetAccountTraces();
    }
    m_state.setLoading(false);
}

QCoro::Task<bool> SessionKeeper::revoke(QorvelAuthSession signedIn, AuthenticatedSessionOwner owner)
{
    QPointer<SessionKeeper> self(this);
    if (m_dependencies.usesVPSPrototypeAuth) {
        if (!signedIn.refreshToken)
            co_return true;
        QMap<QString, QString> payload = signOutPayload();
        payload.insert(QStringLiteral("refreshToken"), *signedIn.refreshToken);
        const RequestOutcome attempt = co_await tryRequest(payload, std::nullopt);
        const std::exception_ptr &failure = attempt.failure;
        co_return failure && !AuthFailureClassification::isUnauthorizedWith(failure, {"session_invalid"});
    }

    const std::optional<QString> authorization = co_await authorizationFor(owner);
    if (!self)
        co_return false;
    // Nothing to send with: the session is still ours (a failed renewal) or already gone.
    if (!authorization)
        co_return ownerMatchesSession(owner);
    const QMap<QString, QString> payload = signOutPayload();
    const RequestOutcome attempt = co_await tryRequest(payload, authorization);
    const std::exception_ptr &failure = attempt.failure;
    co_return failure
        && !AuthFailureClassification::isUnauthorizedWith(failure, {"session_invalid", "session_required"});
}

// The test backend's session check ----------------------------------------------------------------

QCoro::Task<void> SessionKeeper::checkVPSSession()
{
    if (!m_dependencies.isVPSBuild || m_state.isLoading() || !m_session)
        co_return;
    QPointer<SessionKeeper> self(this);
    const QorvelAuthSession previous = *m_session;
    m_state.beginOperation();

    const std::optional<QString> bearer = co_await authorizationBearer();
    if (!self)
        co_return;
    if (!bearer || !m_session) {
        // A message the renewal set (a network sentence) says more.
        if (!m_state.authError())
            m_state.setAuthError(UserFacingErrorCatalog::accountFlow(FlowFailure::testSessionNotRenewed));
    } else if (m_session->accessToken == previous.accessToken) {
        m_state.setAuthNotice(QStringLiteral("The stored session has not reached its renewal window yet."));
    } else {
        const QorvelAuthSession &renewed = *m_session;
        const std::optional<QString> previousID = previous.sessionID();
        const std::optional<QString> renewedID = renewed.sessionID();
        const bool passes = renewed.userId == previous.userId && previousID && renewedID && *renewedID == *previousID
            && renewed.refreshToken != previous.refreshToken
            && renewed.expiresAt.value_or(0) > previous.expiresAt.value_or(0);
        if (passes) {
            m_state.setAuthNotice(
                QStringLiteral("Session renewed: identity preserved, refresh token rotated and expiry extended."));
        } else {
            clearSession(true);
            m_state.setAuthError(UserFacingErrorCatalog::accountFlow(FlowFailure::testSessionInconsistent));
        }
    }
    m_state.setLoading(false);
}

} // namespace qorvel
