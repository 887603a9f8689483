#include "accounts/AccountDeletion.h"

#include "accounts/AccountFlowState.h"
#include "accounts/AuthFailureClassification.h"
#include "accounts/AuthServiceDependencies.h"
#include "accounts/QorvelGoogleReauthenticationContract.h"
#include "accounts/QorvelOAuthPKCE.h"
#include "accounts/QorvelOAuthPresenter.h"
#include "accounts/QorvelReauthenticationProof.h"
#include "accounts/SessionKeeper.h"

#include <QPointer>

namespace qorvel {

namespace {

using OAuthCase = QorvelOAuthError::Case;

} // namespace

AccountDeletion::AccountDeletion(const AuthServiceDependencies &dependencies, AccountFlowState &state,
                                 SessionKeeper &keeper, QObject *parent)
    : QObject(parent), m_dependencies(dependencies), m_state(state), m_keeper(keeper)
{
}

QCoro::Task<std::optional<QString>> AccountDeletion::currentAuthorization(AuthenticatedSessionOwner owner,
                                                                          QUuid generation)
{
    QPointer<AccountDeletion> self(this);
    if (!m_generation.isCurrent(generation))
        co_return std::nullopt;
    const std::optional<QString> bearer = co_await m_keeper.authorizationFor(owner);
    if (!self || !bearer || !m_generation.isCurrent(generation))
        co_return std::nullopt;
    co_return bearer;
}

std::optional<QUuid> AccountDeletion::begin(bool allowsCancellation)
{
    if (m_state.isLoading())
        return std::nullopt;
    const std::optional<QUuid> generation = m_generation.beginIfIdle();
    if (!generation)
        return std::nullopt;
    m_state.setLoading(true);
    m_state.setCanCancelAccountDeletion(allowsCancellation);
    m_state.clearMessages();
    return generation;
}

bool AccountDeletion::isCurrent(const QUuid &generation, const AuthenticatedSessionOwner &owner) const
{
    return m_generation.isCurrent(generation) && m_keeper.ownerMatchesSession(owner);
}

bool AccountDeletion::shouldPublishResult(const QUuid &generation, const AuthenticatedSessionOwner &owner) const
{
    // A failure is still reported when the session ended meanwhile, never over another user's session.
    return m_generation.isCurrent(generation) && (!m_keeper.session() || m_keeper.ownerMatchesSession(owner));
}

void AccountDeletion::finish(const QUuid &generation)
{
    // A cancelled deletion already reset its flags; a newer one's stay.
    if (m_generation.finish(generation)) {
        m_state.setCanCancelAccountDeletion(false);
        m_state.setLoading(false);
    }
}

bool AccountDeletion::refuseWithoutSession()
{
    m_dependencies.recordEvent(QorvelDiagnosticEvent::accountDeletionFailed);
    m_state.setAuthError(
        UserFacingErrorCatalog::accountFlow(UserFacingErrorCatalog::AccountFlowFailure::deletionWithoutSession));
    return false;
}

bool AccountDeletion::succeeded(const QUuid &generation, const AuthenticatedSessionOwner &owner)
{
    const bool current = isCurrent(generation, owner);
    if (current) {
        m_keeper.clearSession(false);
        m_dependencies.recordEvent(QorvelDiagnosticEvent::accountDeletionSucceeded);
        m_dependencies.forgetAccountTraces();
        m_state.setAuthNotice(QStringLiteral("Your Qorvel account and cloud credits were permanently deleted."));
    }
    finish(generation);
    return current;
}

bool AccountDeletion::failed(const std::exception_ptr &failure, const QUuid &generation,
                             const AuthenticatedSessionOwner &owner, Operation operation)
{
    if (!AuthFailureClassification::isCancellation(failure) && shouldPublishResult(generation, owner)) {
        m_dependencies.recordEvent(QorvelDiagnosticEvent::accountDeletionFailed);
        m_state.setAuthError(AuthFailureClassification::sentence(failure, operation));
    }
    finish(generation);
    return false;
}

QCoro::Task<bool> AccountDeletion::deleteAccount(QString currentPassword, QString mfaCode)
{
    const std::optional<QorvelAuthSession> &session = m_keeper.session();
    if (!session)
        co_return refuseWithoutSession();
    QPointer<AccountDeletion> self(this);
    const AuthenticatedSessionOwner owner(session->userId, session->accessToken);
    const std::optional<QUuid> generation = begin(false);
    if (!generation)
        co_return false;

    const std::optional<QString> authorization = co_await currentAuthorization(owner, *generation);
    if (!self)
        co_return false;
    if (!authorization) {
        finish(*generation);
        co_return false;
    }
    QMap<QString, QString> payload{{QStringLiteral("action"), QStringLiteral("delete_account")},
                                   {QStringLiteral("password"), currentPassword}};
    const QString code = mfaCode.trimmed();
    if (!code.isEmpty())
        payload.insert(QStringLiteral("mfaCode"), code);
    const SessionKeeper::RequestOutcome attempt = co_await m_keeper.tryRequest(payload, authorization);
    const std::exception_ptr &failure = attempt.failure;
    if (!self)
        co_return false;
    if (failure)
        co_return failed(failure, *generation, owner, Operation::deleteAccount);
    co_return succeeded(*generation, owner);
}

QCoro::Task<std::optional<QString>> AccountDeletion::requestFreshAuthenticatorCode()
{
    if (m_dependencies.requestAuthenticatorCode)
        co_return co_await m_dependencies.requestAuthenticatorCode();
    co_return std::nullopt;
}

QCoro::Task<bool> AccountDeletion::deleteGoogleAccount()
{
    const std::optional<QorvelAuthSession> &session = m_keeper.session();
    if (!session)
        co_return refuseWithoutSession();
    QPointer<AccountDeletion> self(this);
    const AuthenticatedSessionOwner owner(session->userId, session->accessToken);
    const std::optional<QUuid> generation = begin(true);
    if (!generation)
        co_return false;

    std::exception_ptr failure;
    try {
        const QorvelOAuthPKCE pkce = QorvelOAuthPKCE::make(m_dependencies.secureRandom());
        const std::optional<QString> startAuthorization = co_await currentAuthorization(owner, *generation);
        if (!self)
            co_return false;
        if (!startAuthorization) {
            finish(*generation);
            co_return false;
        }
        const QMap<QString, QString> startPayload = QorvelGoogleReauthenticationContract::startPayload(pkce.codeChallenge);
        const QorvelAuthResponse start = co_await m_keeper.request(startPayload, startAuthorization);
        if (!self)
            co_return false;
        // Cancelled or superseded meanwhile: only the failure path's own rules may still speak.
        if (!isCurrent(*generation, owner))
            throw QorvelAuthError::incompleteResponse();
        const std::optional<QUrl> url = start.httpsOAuthURL();
        if (!url || !start.reauthenticationProof || !QorvelReauthenticationProof::isValid(*start.reauthenticationProof))
            throw QorvelAuthError::incompleteResponse();
        const QString proof = *start.reauthenticationProof;

        const QString scheme = m_dependencies.googleCallbackScheme();
        const QUrl callback = co_await m_dependencies.oauthPresenter().authenticate(*url, scheme);
        if (!self)
            co_return false;
        if (!isCurrent(*generation, owner)) {
            finish(*generation);
            co_return false;
        }
        // From here the deletion goes through.
        m_state.setCanCancelAccountDeletion(false);
        const QString code = pkce.authorizationCode(callback, scheme);

        QString mfaCode;
        if (start.mfaRequired == true) {
            const std::optional<QString> typed = co_await requestFreshAuthenticatorCode();
            if (!self)
                co_return false;
            if (!typed)
                throw QorvelOAuthError(OAuthCase::cancelled);
            mfaCode = *typed;
        }

        const std::optional<QString> completionAuthorization = co_await currentAuthorization(owner, *generation);
        if (!self)
            co_return false;
        if (!completionAuthorization) {
            finish(*generation);
            co_return false;
        }
        const QMap<QString, QString> completionPayload =
            QorvelGoogleReauthenticationContract::completionPayload(code, pkce.codeVerifier, proof, mfaCode);
        co_await m_keeper.request(completionPayload, completionAuthorization);
        if (!self)
            co_return false;

        const std::optional<QString> deletionAuthorization = co_await currentAuthorization(owner, *generation);
        if (!self)
            co_return false;
        if (!deletionAuthorization) {
            finish(*generation);
            co_return false;
        }
        const QMap<QString, QString> deletionPayload = QorvelGoogleReauthenticationContract::deletionPayload(proof);
        co_await m_keeper.request(deletionPayload, deletionAuthorization);
        if (!self)
            co_return false;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (failure)
        co_return failed(failure, *generation, owner, Operation::deleteGoogleAccount);
    co_return succeeded(*generation, owner);
}

void AccountDeletion::cancelAccountDeletion()
{
    if (!m_state.canCancelAccountDeletion())
        return;
    m_generation.invalidate();
    m_state.setCanCancelAccountDeletion(false);
    m_state.setLoading(false);
    if (m_dependencies.presenter)
        m_dependencies.presenter->cancel();
}

} // namespace qorvel
