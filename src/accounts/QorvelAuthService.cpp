#include "accounts/QorvelAuthService.h"

#include "accounts/QorvelAuthSessionStore.h"
#include "accounts/QorvelInstallationIdentity.h"
#include "accounts/SessionInvalidationPolicy.h"
#include "accounts/VPSRefreshScheduler.h"
#include "core/Clock.h"
#include "core/Logging.h"
#include "core/MainBundle.h"
#include "core/Sleeper.h"
#include "model/DecodingError.h"
#include "model/NetworkError.h"
#include "model/VPSLatencySample.h"
#include "foundation/QorvelAppEnvironment.h"
#include "foundation/QorvelDiagnostics.h"
#include "foundation/QorvelServiceEndpoints.h"
#include "foundation/QtHttpTransport.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

namespace qorvel {

namespace {

using Operation = UserFacingErrorCatalog::AuthenticationOperation;
using AuthFailure = UserFacingErrorCatalog::AuthenticationFailure;

const QString signUpAction = QStringLiteral("sign_up");
const QString signInAction = QStringLiteral("sign_in");

QString incompleteMessage(Operation operation)
{
    return UserFacingErrorCatalog::authentication(AuthFailure::incompleteResponse(), operation);
}

// The HTTP failure of an account request, if that is what it was.
std::optional<QorvelAuthError> httpFailure(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const QorvelAuthError &failure) {
        if (failure.kind() == QorvelAuthError::Kind::http)
            return failure;
    } catch (...) {
    }
    return std::nullopt;
}

QMap<QString, QString> credentialsPayload(const QString &action, const QString &email, const QString &password,
                                         const QString &installationID)
{
    return {{QStringLiteral("action"), action},
            {QStringLiteral("email"), email},
            {QStringLiteral("password"), password},
            {QStringLiteral("installationId"), installationID}};
}

QMap<QString, QString> emailPayload(const QString &action, const QString &email)
{
    return {{QStringLiteral("action"), action}, {QStringLiteral("email"), email}};
}

} // namespace

// One renewal in flight: every caller that asks meanwhile waits for the same result.
struct QorvelAuthService::RefreshFlight {
    std::optional<bool> result;
    QList<QPointer<detail::Waker>> waiters;
};

QorvelAuthService::Dependencies QorvelAuthService::Dependencies::live()
{
    const QorvelRuntimeConfiguration configuration = QorvelAppEnvironment::current();
    static QtHttpTransport *transport = [] {
        QString error;
        QtHttpTransport::Options options =
            QtHttpTransport::bundleOptions(MainBundle::shared(), QorvelAppEnvironment::current(), &error);
        if (!error.isEmpty())
            qCWarning(logCategory("Auth")) << error;
        return new QtHttpTransport(Sleeper::system(), std::move(options));
    }();
    Dependencies dependencies;
    dependencies.loadSession = [] { return QorvelAuthSessionStore::shared().loadSession(); };
    dependencies.storeSession = [](const QByteArray &data) { return QorvelAuthSessionStore::shared().storeSession(data); };
    dependencies.deleteSession = [] { return QorvelAuthSessionStore::shared().deleteSessionData(); };
    dependencies.authURL = [] { return QorvelServiceEndpoints::authURL(); };
    dependencies.send = [](HttpRequest request) { return transport->send(std::move(request)); };
    dependencies.installationID = [] { return QorvelInstallationIdentity::value(); };
    dependencies.isVPSBuild = configuration.isVPSBuild();
    dependencies.record = [](QorvelDiagnosticEvent event) { QorvelDiagnostics::shared().record(event); };
    dependencies.proactiveSessionRefreshEnabled = configuration.usesProactiveSessionRefresh();
    dependencies.usesVPSPrototypeAuth = configuration.usesVPSPrototypeAuth();
    dependencies.recordProactiveRefresh = [](double durationMS, bool succeeded) {
        if (const auto &report = VPSLatencyReporting::process().recordProactiveRefresh)
            report(durationMS, succeeded);
    };
    return dependencies;
}

QorvelAuthService::QorvelAuthService() : QorvelAuthService(Dependencies()) {}

QorvelAuthService::QorvelAuthService(Dependencies dependencies, VPSRefreshScheduler *scheduler, QObject *parent)
    : QObject(parent), m_dependencies(std::move(dependencies)), m_scheduler(scheduler)
{
    if (!m_scheduler) {
        m_ownScheduler = std::make_unique<VPSRefreshScheduler>([this] { return now(); }, Sleeper::system());
        m_scheduler = m_ownScheduler.get();
    }
    // Loading starts no renewal and no request, even for a session already due.
    if (m_dependencies.loadSession)
        m_session = m_dependencies.loadSession();
}

QorvelAuthService::~QorvelAuthService() = default;

QorvelAuthService &QorvelAuthService::shared()
{
    static QorvelAuthService *instance = new QorvelAuthService(Dependencies::live());
    return *instance;
}

double QorvelAuthService::now() const
{
    if (m_dependencies.now)
        return m_dependencies.now();
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

double QorvelAuthService::uptime() const
{
    return m_dependencies.uptime ? m_dependencies.uptime() : UptimeClock::system().now();
}

bool QorvelAuthService::isDue() const
{
    if (!m_session)
        return false;
    if (m_lastRenewalUptime && uptime() - *m_lastRenewalUptime < minimumRenewalIntervalSeconds)
        return false;
    if (m_receivedToken && m_receivedToken->accessToken == m_session->accessToken)
        return m_receivedToken->expiresAt
            && now() > *m_receivedToken->expiresAt - QorvelAuthSession::refreshLeewaySeconds;
    return m_session->shouldRefresh(now());
}

std::optional<double> QorvelAuthService::plannedExpiry() const
{
    if (!m_session)
        return std::nullopt;
    if (m_receivedToken && m_receivedToken->accessToken == m_session->accessToken)
        return m_receivedToken->expiresAt;
    return m_session->expiresAt;
}

void QorvelAuthService::record(QorvelDiagnosticEvent event) const
{
    if (m_dependencies.record)
        m_dependencies.record(event);
}

// Published state --------------------------------------------------------------------------------

void QorvelAuthService::setSession(std::optional<QorvelAuthSession> session)
{
    m_session = std::move(session);
    Q_EMIT sessionChanged();
}

void QorvelAuthService::setLoading(bool loading)
{
    if (std::exchange(m_isLoading, loading) != loading)
        Q_EMIT isLoadingChanged();
}

void QorvelAuthService::setAuthError(std::optional<QString> message)
{
    if (m_authError != message) {
        m_authError = std::move(message);
        Q_EMIT authErrorChanged();
    }
}

void QorvelAuthService::setAuthNotice(std::optional<QString> message)
{
    if (m_authNotice != message) {
        m_authNotice = std::move(message);
        Q_EMIT authNoticeChanged();
    }
}

void QorvelAuthService::setAwaitingConfirmationEmail(std::optional<QString> email)
{
    if (m_awaitingConfirmationEmail != email) {
        m_awaitingConfirmationEmail = std::move(email);
        Q_EMIT awaitingConfirmationEmailChanged();
    }
}

void QorvelAuthService::setPrefersSignInMode(bool prefers)
{
    if (std::exchange(m_prefersSignInMode, prefers) != prefers)
        Q_EMIT prefersSignInModeChanged();
}

void QorvelAuthService::clearSession(bool clearMessages)
{
    m_scheduler->cancel();
    m_loginGeneration = QUuid::createUuid();
    m_pendingConfirmation.reset();
    setAwaitingConfirmationEmail(std::nullopt);
    setPrefersSignInMode(false);
    setSession(std::nullopt);
    if (clearMessages) {
        setAuthError(std::nullopt);
        setAuthNotice(std::nullopt);
    }
    // The store keeps a failed delete from bringing the session back; it still goes on record.
    const bool deleted = !m_dependencies.deleteSession || m_dependencies.deleteSession();
    if (!deleted)
        record(QorvelDiagnosticEvent::sessionPersistenceFailed);
}

// Authorization -----------------------------------------------------------------------------------

bool QorvelAuthService::isCurrentAuthorization(const QString &authorization) const
{
    return SessionInvalidationPolicy::authorizationMatchesAccessToken(
        authorization, m_session ? std::optional<QString>(m_session->accessToken) : std::nullopt);
}

void QorvelAuthService::applyIfCurrentAuthorization(const QString &authorization, const std::function<void()> &mutation)
{
    if (isCurrentAuthorization(authorization) && mutation)
        mutation();
}

bool QorvelAuthService::invalidateSessionIfUnauthorized(const QString &authorization)
{
    if (!isCurrentAuthorization(authorization))
        return false;
    record(QorvelDiagnosticEvent::sessionRequestRejected);
    clearSession(true);
    return true;
}

QCoro::Task<std::optional<QString>> QorvelAuthService::authorizationBearer()
{
    QPointer<QorvelAuthService> self(this);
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

QCoro::Task<QorvelAuthService::CorrectionAuthorization> QorvelAuthService::correctionAuthorization()
{
    const bool waited = isDue()
        || (m_dependencies.usesProactiveSessionRefresh() && m_refreshFlight);
    const std::optional<QString> bearer = co_await authorizationBearer();
    co_return CorrectionAuthorization{bearer, waited};
}

QCoro::Task<std::optional<QString>> QorvelAuthService::authorizationAfterRejection(QString rejected)
{
    QPointer<QorvelAuthService> self(this);
    if (!m_session)
        co_return std::nullopt;
    if (isCurrentAuthorization(rejected)) {
        record(QorvelDiagnosticEvent::sessionRecoveryAttempted);
        const bool renewed = co_await refreshSession();
        if (!self || !renewed)
            co_return std::nullopt;
    }
    // A stale header: another request renewed the session already, so its token is the one to use.
    co_return co_await authorizationBearer();
}

// Proactive renewal --------------------------------------------------------------------------------

std::optional<QUuid> QorvelAuthService::beginVPSRequest()
{
    if (!m_dependencies.usesProactiveSessionRefresh())
        return std::nullopt;
    const QUuid id = QUuid::createUuid();
    m_scheduler->beginUse(id);
    return id;
}

void QorvelAuthService::endVPSRequest(const std::optional<QUuid> &id, bool anticipateNextCorrection)
{
    if (!id)
        return;
    m_scheduler->endUse(*id);
    if (!anticipateNextCorrection || !m_session || !m_session->refreshToken || m_isLoading)
        return;
    const QorvelAuthSession snapshot = *m_session;
    QPointer<QorvelAuthService> self(this);
    m_scheduler->schedule(plannedExpiry(), [self, snapshot]() { return runProactiveRefresh(self, snapshot); });
}

QCoro::Task<void> QorvelAuthService::runProactiveRefresh(QPointer<QorvelAuthService> self, QorvelAuthSession snapshot)
{
    // A sign-out, a new sign-in, a renewal or an account flow since the plan was made wins.
    if (!self || self->m_isLoading || self->m_session != snapshot)
        co_return;
    const double start = self->uptime();
    const bool renewed = co_await self->refreshSession();
    if (self && self->m_dependencies.recordProactiveRefresh)
        self->m_dependencies.recordProactiveRefresh((self->uptime() - start) * 1000.0, renewed);
}

// Renewal -----------------------------------------------------------------------------------------

QCoro::Task<bool> QorvelAuthService::refreshSession()
{
    if (m_refreshFlight)
        co_return co_await joinRefresh(m_refreshFlight);
    auto flight = std::make_shared<RefreshFlight>();
    m_refreshFlight = flight;
    // The renewal runs on its own, so a caller that stops waiting never ends it for the others.
    runRefresh(QPointer<QorvelAuthService>(this), flight);
    co_return co_await joinRefresh(flight);
}

QCoro::Task<void> QorvelAuthService::runRefresh(QPointer<QorvelAuthService> self, std::shared_ptr<RefreshFlight> flight)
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

QCoro::Task<bool> QorvelAuthService::joinRefresh(std::shared_ptr<RefreshFlight> flight)
{
    if (!flight->result) {
        detail::Waker waker;
        flight->waiters.append(QPointer<detail::Waker>(&waker));
        const CancelToken never;
        co_await detail::waitForWake(waker, never);
    }
    co_return flight->result.value_or(false);
}

QCoro::Task<bool> QorvelAuthService::performRefreshSession()
{
    QPointer<QorvelAuthService> self(this);
    const std::optional<QorvelAuthSession> snapshot = m_session;
    if (!snapshot || !snapshot->refreshToken) {
        record(QorvelDiagnosticEvent::sessionRefreshFailed);
        clearSession(true);
        co_return false;
    }

    QMap<QString, QString> payload;
    payload.insert(QStringLiteral("action"), QStringLiteral("refresh"));
    payload.insert(QStringLiteral("refreshToken"), *snapshot->refreshToken);
    std::exception_ptr failure;
    QorvelAuthResponse response;
    try {
        response = co_await requestAuth(payload, std::nullopt);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;

    if (!failure) {
        // A sign-out, a new sign-in or another renewal happened meanwhile: the newer state stands.
        if (m_session != snapshot)
            co_return false;
        if (save(response, true) == SaveOutcome::saved) {
            m_lastRenewalUptime = uptime();
            setAuthError(std::nullopt);
            setAuthNotice(std::nullopt);
            co_return true;
        }
        record(QorvelDiagnosticEvent::sessionRefreshFailed);
        clearSession(true);
        co_return false;
    }

    const std::optional<QorvelAuthError> http = httpFailure(failure);
    if (http && (http->status() == 400 || http->status() == 401)) {
        if (m_session == snapshot) {
            record(QorvelDiagnosticEvent::sessionRefreshRejected);
            clearSession(true);
        }
        co_return false;
    }
    // Network failures, time-outs, other statuses and unreadable replies keep the session: the next
    // request tries again.
    if (m_session == snapshot)
        setAuthError(userFacingError(failure, Operation::refreshSession));
    co_return false;
}

// The endpoint ------------------------------------------------------------------------------------

QCoro::Task<QorvelAuthResponse> QorvelAuthService::requestAuth(QMap<QString, QString> payload,
                                                               std::optional<QString> authorization)
{
    QPointer<QorvelAuthService> self(this);
    const std::optional<QUrl> url = m_dependencies.authURL ? m_dependencies.authURL() : std::nullopt;
    if (!url || !m_dependencies.send)
        throw QorvelAuthError::invalidEndpoint();

    HttpRequest request;
    request.method = "POST";
    request.url = *url;
    request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    if (authorization)
        request.headers.append(qMakePair(QByteArray("Authorization"), authorization->toUtf8()));
    QJsonObject body;
    for (auto it = payload.cbegin(); it != payload.cend(); ++it)
        body.insert(it.key(), it.value());
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    request.timeoutSeconds = requestTimeoutSeconds;

    const auto send = m_dependencies.send;
    const HttpResponse response = co_await send(std::move(request));

    if (response.status == 200) {
        std::optional<QorvelAuthResponse> decoded = QorvelAuthResponse::decode(response.body);
        if (!decoded)
            throw DecodingError();
        co_return *decoded;
    }
    const std::optional<QString> code = decodeAuthFailureCode(response.body);
    // A dead session is cleared only when the rejected header still carries its token.
    if (authorization && self && SessionInvalidationPolicy::shouldInvalidateSession(response.status, code))
        self->invalidateSessionIfUnauthorized(*authorization);
    throw QorvelAuthError::http(response.status, code);
}

QorvelAuthService::SaveOutcome QorvelAuthService::save(const QorvelAuthResponse &response, bool isRefresh)
{
    if (!response.accessToken || !response.user || !response.user->id || !response.user->email)
        return SaveOutcome::incomplete;

    const double received = now();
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

    m_scheduler->cancel();
    m_receivedToken = token;
    if (!isRefresh) {
        m_lastRenewalUptime.reset();
        m_loginGeneration = QUuid::createUuid();
        m_pendingConfirmation.reset();
        setAwaitingConfirmationEmail(std::nullopt);
        setPrefersSignInMode(false);
        setAuthError(std::nullopt);
        setAuthNotice(std::nullopt);
    }
    setSession(session);

    if (m_dependencies.storeSession && m_dependencies.storeSession(session.toJson()))
        return SaveOutcome::saved;

    record(QorvelDiagnosticEvent::sessionPersistenceFailed);
    setAuthError(UserFacingErrorCatalog::authentication(AuthFailure::secureStorageUnavailable(), Operation::signIn));
    setSession(std::nullopt);
    return SaveOutcome::storeFailed;
}

QString QorvelAuthService::userFacingError(const std::exception_ptr &error, Operation operation)
{
    AuthFailure failure = AuthFailure::unexpected();
    try {
        std::rethrow_exception(error);
    } catch (const QorvelAuthError &authError) {
        switch (authError.kind()) {
        case QorvelAuthError::Kind::http:
            failure = AuthFailure::http(authError.status(), authError.code());
            break;
        case QorvelAuthError::Kind::invalidEndpoint:
            failure = AuthFailure::invalidEndpoint();
            break;
        case QorvelAuthError::Kind::incompleteResponse:
            failure = AuthFailure::incompleteResponse();
            break;
        }
    } catch (const NetworkError &networkError) {
        failure = AuthFailure::network(networkError.code());
    } catch (const DecodingError &) {
        failure = AuthFailure::invalidResponse();
    } catch (...) {
    }
    return UserFacingErrorCatalog::authentication(failure, operation);
}

// E-mail accounts ---------------------------------------------------------------------------------

QCoro::Task<bool> QorvelAuthService::signUp(QString email, QString password)
{
    return authenticate(signUpAction, std::move(email), std::move(password));
}

QCoro::Task<bool> QorvelAuthService::signIn(QString email, QString password)
{
    return authenticate(signInAction, std::move(email), std::move(password));
}

QCoro::Task<bool> QorvelAuthService::authenticate(QString action, QString email, QString password)
{
    if (m_dependencies.usesVPSPrototypeAuth || m_isLoading)
        co_return false;
    QPointer<QorvelAuthService> self(this);
    setLoading(true);
    setAuthError(std::nullopt);
    setAuthNotice(std::nullopt);
    const Operation operation = action == signUpAction ? Operation::signUp : Operation::signIn;
    const QUuid generation = m_loginGeneration;

    const QString installationID = m_dependencies.installationID ? m_dependencies.installationID() : QString();
    // Built before the co_await: GCC 12 mishandles temporaries inside a co_await expression.
    const QMap<QString, QString> payload = credentialsPayload(action, email, password, installationID);
    std::exception_ptr failure;
    QorvelAuthResponse response;
    try {
        response = co_await requestAuth(payload, std::nullopt);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;

    if (failure) {
        const std::optional<QorvelAuthError> http = httpFailure(failure);
        if (action == signUpAction && http && http->code() == QStringLiteral("account_already_exists"))
            setPrefersSignInMode(true);
        record(QorvelDiagnosticEvent::sessionSignInFailed);
        setAuthError(userFacingError(failure, operation));
        setLoading(false);
        co_return false;
    }

    // The session was cleared meanwhile: this sign-in's result is stale.
    if (m_loginGeneration != generation) {
        setLoading(false);
        co_return false;
    }
    const SaveOutcome outcome = save(response, false);
    if (outcome == SaveOutcome::saved) {
        record(action == signUpAction ? QorvelDiagnosticEvent::accountCreated : QorvelDiagnosticEvent::sessionSignedIn);
    } else if (response.emailConfirmationRequired == true) {
        // The account exists but its address is unconfirmed: keep the credentials so the user is
        // signed in without typing them again once the address is confirmed.
        const QString trimmed = email.trimmed();
        m_pendingConfirmation = PendingConfirmationCredentials{trimmed, password, 0, 0};
        setAwaitingConfirmationEmail(trimmed);
        setPrefersSignInMode(true);
        setAuthNotice(QStringLiteral(
            "Confirmation email sent. Click Confirm email in your inbox; Qorvel will sign you in automatically."));
    } else if (outcome == SaveOutcome::incomplete) {
        setAuthError(incompleteMessage(operation));
    }
    // A failed store has already set the secure-storage message, which stays.
    setLoading(false);
    co_return outcome == SaveOutcome::saved;
}

QCoro::Task<bool> QorvelAuthService::resendConfirmation(QString email)
{
    return performEmailAction(
        QStringLiteral("resend_confirmation"), std::move(email),
        QStringLiteral("If this address has a pending account, a new confirmation email has been sent."));
}

QCoro::Task<bool> QorvelAuthService::requestPasswordReset(QString email)
{
    return performEmailAction(QStringLiteral("request_password_reset"), std::move(email),
                              QStringLiteral("If an account exists for this address, a password reset email has been sent."));
}

QCoro::Task<bool> QorvelAuthService::performEmailAction(QString action, QString email, QString successMessage)
{
    if (m_isLoading)
        co_return false;
    QPointer<QorvelAuthService> self(this);
    setLoading(true);
    setAuthError(std::nullopt);
    setAuthNotice(std::nullopt);
    const QMap<QString, QString> payload = emailPayload(action, email);
    std::exception_ptr failure;
    try {
        co_await requestAuth(payload, std::nullopt);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (failure)
        setAuthError(userFacingError(failure, Operation::emailAction));
    else
        setAuthNotice(successMessage);
    setLoading(false);
    co_return !failure;
}

QCoro::Task<bool> QorvelAuthService::completePendingEmailConfirmation(bool fromCallback, double nowUptime)
{
    if (m_dependencies.usesVPSPrototypeAuth || isSignedIn() || m_isLoading || !m_pendingConfirmation)
        co_return false;
    if (!fromCallback) {
        PendingConfirmationCredentials &pending = *m_pendingConfirmation;
        if (pending.quietAttempts >= maximumQuietAttempts
            || (pending.lastQuietAttemptUptime != 0
                && nowUptime - pending.lastQuietAttemptUptime < quietAttemptSpacingSeconds))
            co_return false;
        // Counted before sending, so a failed attempt counts against the limits too.
        ++pending.quietAttempts;
        pending.lastQuietAttemptUptime = nowUptime;
    }
    QPointer<QorvelAuthService> self(this);
    setLoading(true);
    if (fromCallback)
        setAuthError(std::nullopt);
    const QUuid generation = m_loginGeneration;

    const QString installationID = m_dependencies.installationID ? m_dependencies.installationID() : QString();
    const QMap<QString, QString> payload = credentialsPayload(signInAction, m_pendingConfirmation->email,
                                                              m_pendingConfirmation->password, installationID);
    std::exception_ptr failure;
    QorvelAuthResponse response;
    try {
        response = co_await requestAuth(payload, std::nullopt);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;

    if (!failure && m_loginGeneration != generation) {
        setLoading(false);
        co_return false;
    }
    if (!failure) {
        const SaveOutcome outcome = save(response, false);
        if (outcome == SaveOutcome::saved)
            record(QorvelDiagnosticEvent::sessionSignedIn);
        else if (outcome == SaveOutcome::incomplete && fromCallback)
            setAuthError(incompleteMessage(Operation::signIn));
        setLoading(false);
        co_return outcome == SaveOutcome::saved;
    }

    const std::optional<QorvelAuthError> http = httpFailure(failure);
    const bool unconfirmed = http
        && (http->code() == QStringLiteral("email_not_confirmed")
            || (http->status() == 400 && http->code() == QStringLiteral("supabase_auth_request_failed")));
    // A quiet attempt never shows anything: returning to the application leaves the views as they were.
    if (fromCallback) {
        if (unconfirmed) {
            setAuthError(std::nullopt);
            setAuthNotice(QStringLiteral("Confirm your email address in your inbox, then return to Qorvel."));
        } else {
            record(QorvelDiagnosticEvent::sessionSignInFailed);
            setAuthError(userFacingError(failure, Operation::signIn));
        }
    }
    setLoading(false);
    co_return false;
}

void QorvelAuthService::clearPendingEmailConfirmation(bool resetMessages)
{
    m_pendingConfirmation.reset();
    setAwaitingConfirmationEmail(std::nullopt);
    setPrefersSignInMode(false);
    if (resetMessages) {
        setAuthError(std::nullopt);
        setAuthNotice(std::nullopt);
    }
}

} // namespace qorvel
