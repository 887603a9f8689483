#include "accounts/QorvelAuthService.h"

#include "accounts/AccountDeletion.h"
#include "accounts/AuthEndpoint.h"
#include "accounts/AuthFailureClassification.h"
#include "accounts/BrowserSignIn.h"
#include "accounts/VPSRefreshScheduler.h"

namespace qorvel {

QorvelAuthService::QorvelAuthService() : QorvelAuthService(Dependencies()) {}

QorvelAuthService::QorvelAuthService(Dependencies dependencies, VPSRefreshScheduler *scheduler, QObject *parent)
    : QObject(parent),
      m_dependencies(std::move(dependencies)),
      m_state(std::make_unique<AccountFlowState>()),
      m_endpoint(std::make_unique<AuthEndpoint>(m_dependencies)),
      m_keeper(std::make_unique<SessionKeeper>(m_dependencies, *m_state, *m_endpoint, scheduler)),
      m_email(std::make_unique<EmailAccountFlows>(m_dependencies, *m_state, *m_keeper)),
      m_browser(std::make_unique<BrowserSignIn>(m_dependencies, *m_state, *m_keeper)),
      m_deletion(std::make_unique<AccountDeletion>(m_dependencies, *m_state, *m_keeper))
{
    connect(m_keeper.get(), &SessionKeeper::sessionChanged, this, &QorvelAuthService::sessionChanged);
    connect(m_state.get(), &AccountFlowState::isLoadingChanged, this, &QorvelAuthService::isLoadingChanged);
    connect(m_state.get(), &AccountFlowState::authErrorChanged, this, &QorvelAuthService::authErrorChanged);
    connect(m_state.get(), &AccountFlowState::authNoticeChanged, this, &QorvelAuthService::authNoticeChanged);
    connect(m_state.get(), &AccountFlowState::canCancelAccountDeletionChanged, this,
            &QorvelAuthService::canCancelAccountDeletionChanged);
    connect(m_state.get(), &AccountFlowState::awaitingConfirmationEmailChanged, this,
            &QorvelAuthService::awaitingConfirmationEmailChanged);
    connect(m_state.get(), &AccountFlowState::prefersSignInModeChanged, this,
            &QorvelAuthService::prefersSignInModeChanged);
}

QorvelAuthService::~QorvelAuthService() = default;

// The session and its authorization -------------------------------------------------------------

QCoro::Task<std::optional<QString>> QorvelAuthService::authorizationBearer() { return m_keeper->authorizationBearer(); }

QCoro::Task<QorvelAuthService::CorrectionAuthorization> QorvelAuthService::correctionAuthorization()
{
    return m_keeper->correctionAuthorization();
}

QCoro::Task<std::optional<QString>> QorvelAuthService::authorizationAfterRejection(QString rejected)
{
    return m_keeper->authorizationAfterRejection(std::move(rejected));
}

std::optional<QUuid> QorvelAuthService::beginVPSRequest() { return m_keeper->beginVPSRequest(); }

void QorvelAuthService::endVPSRequest(const std::optional<QUuid> &id, bool anticipateNextCorrection)
{
    m_keeper->endVPSRequest(id, anticipateNextCorrection);
}

bool QorvelAuthService::invalidateSessionIfUnauthorized(const QString &authorization)
{
    return m_keeper->invalidateSessionIfUnauthorized(authorization);
}

bool QorvelAuthService::isCurrentAuthorization(const QString &authorization) const
{
    return m_keeper->isCurrentAuthorization(authorization);
}

void QorvelAuthService::applyIfCurrentAuthorization(const QString &authorization, const std::function<void()> &mutation)
{
    m_keeper->applyIfCurrentAuthorization(authorization, mutation);
}

QCoro::Task<QorvelAuthResponse> QorvelAuthService::requestAuth(QMap<QString, QString> payload,
                                                               std::optional<QString> authorization)
{
    return m_keeper->request(std::move(payload), std::move(authorization));
}

QorvelAuthService::SaveOutcome QorvelAuthService::save(const QorvelAuthResponse &response, bool isRefresh)
{
    return m_keeper->save(response, isRefresh);
}

QCoro::Task<void> QorvelAuthService::checkVPSSession() { return m_keeper->checkVPSSession(); }

QCoro::Task<void> QorvelAuthService::signOut() { return m_keeper->signOut(); }

QString QorvelAuthService::userFacingError(const std::exception_ptr &error,
                                           UserFacingErrorCatalog::AuthenticationOperation operation)
{
    return AuthFailureClassification::sentence(error, operation);
}

// The flows ---------------------------------------------------------------------------------------

QCoro::Task<bool> QorvelAuthService::signUp(QString email, QString password)
{
    return m_email->signUp(std::move(email), std::move(password));
}

QCoro::Task<bool> QorvelAuthService::signIn(QString email, QString password)
{
    return m_email->signIn(std::move(email), std::move(password));
}

QCoro::Task<bool> QorvelAuthService::resendConfirmation(QString email)
{
    return m_email->resendConfirmation(std::move(email));
}

QCoro::Task<bool> QorvelAuthService::requestPasswordReset(QString email)
{
    return m_email->requestPasswordReset(std::move(email));
}

QCoro::Task<bool> QorvelAuthService::completePendingEmailConfirmation(bool fromCallback, double nowUptime)
{
    return m_email->completePendingEmailConfirmation(fromCallback, nowUptime);
}

void QorvelAuthService::clearPendingEmailConfirmation(bool resetMessages)
{
    m_email->clearPendingEmailConfirmation(resetMessages);
}

QCoro::Task<bool> QorvelAuthService::signInWithGoogle() { return m_browser->signInWithGoogle(); }

QCoro::Task<bool> QorvelAuthService::signInToVPS() { return m_browser->signInToVPS(); }

QCoro::Task<bool> QorvelAuthService::deleteAccount(QString currentPassword, QString mfaCode)
{
    return m_deletion->deleteAccount(std::move(currentPassword), std::move(mfaCode));
}

QCoro::Task<bool> QorvelAuthService::deleteGoogleAccount() { return m_deletion->deleteGoogleAccount(); }

void QorvelAuthService::cancelAccountDeletion() { m_deletion->cancelAccountDeletion(); }

// Published state, for the service's own kind ------------------------------------------------------

void QorvelAuthService::setSession(std::optional<QorvelAuthSession> session) { m_keeper->setSession(std::move(session)); }

} // namespace qorvel
