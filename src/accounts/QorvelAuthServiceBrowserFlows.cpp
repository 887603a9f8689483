// The account service's browser sign-ins, the test-session check, sign-out and account deletion.
#include "accounts/AuthenticatorCodePrompt.h"
#include "accounts/QorvelAuthService.h"
#include "accounts/QorvelAuthenticatorCode.h"
#include "accounts/QorvelGoogleReauthenticationContract.h"
#include "accounts/QorvelOAuthError.h"
#include "accounts/QorvelOAuthPKCE.h"
#include "accounts/QorvelOAuthPresenter.h"
#include "accounts/QorvelReauthenticationProof.h"
#include "accounts/QorvelVPSOAuthCallback.h"
#include "accounts/VPSRefreshScheduler.h"
#include "platform/SecureRandom.h"

namespace qorvel {

namespace {

using Operation = UserFacingErrorCatalog::AuthenticationOperation;
using AuthFailure = UserFacingErrorCatalog::AuthenticationFailure;
using OAuthCase = QorvelOAuthError::Case;

const QString vpsSignInFailedMessage = QStringLiteral("Unable to connect to QorvelVPS. Check Tailscale and try again.");
const QString signOutUnconfirmedMessage =
    QStringLiteral("Signed out on this computer, but Qorvel could not confirm that your other sessions were revoked. "
                   "Sign in and sign out again when the account service is available.");
const QString deletionWithoutSessionMessage = QStringLiteral("Sign in again before deleting your account.");
const QString accountDeletedNotice = QStringLiteral("Your Qorvel account and cloud credits were permanently deleted.");

std::optional<OAuthCase> oauthCase(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const QorvelOAuthError &oauth) {
        return oauth.value();
    } catch (...) {
    }
    return std::nullopt;
}

bool isCancellation(const std::exception_ptr &error)
{
    return oauthCase(error) == OAuthCase::cancelled;
}

// True when the failure is an HTTP 401 whose code is one of `codes`.
bool isUnauthorizedWith(const std::exception_ptr &error, std::initializer_list<const char *> codes)
{
    try {
        std::rethrow_exception(error);
    } catch (const QorvelAuthError &failure) {
        if (failure.kind() != QorvelAuthError::Kind::http || failure.status() != 401 || !failure.code())
            return false;
        for (const char *code : codes) {
            if (*failure.code() == QLatin1String(code))
                return true;
        }
    } catch (...) {
    }
    return false;
}

// An https URL as the service wrote it: the scheme is compared before any normalisation.
std::optional<QUrl> httpsURL(const std::optional<QString> &text)
{
    if (!text || !text->startsWith(QLatin1String("https:")))
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QStringLiteral("https"))
        return std::nullopt;
    return url;
}

// The sentence of a failed Google browser flow ("sign-in" or "verification"); a cancellation or any
// other failure takes the catalogue's sentence for the operation.
QString googleFlowError(const std::exception_ptr &error, const QString &flow, Operation operation)
{
    switch (oauthCase(error).value_or(OAuthCase::cancelled)) {
    case OAuthCase::secureRandomUnavailable:
        return QStringLiteral("Qorvel could not securely start Google %1. Restart your computer and try again.").arg(flow);
    case OAuthCase::invalidCallback:
        return QStringLiteral("Google returned an invalid %1 response. Close the browser and try again.").arg(flow);
    case OAuthCase::providerRejected:
        return QStringLiteral("Google %1 was not completed. Try again.").arg(flow);
    case OAuthCase::browserUnavailable:
        return QStringLiteral("Qorvel could not open secure Google %1. Check your default browser and try again.").arg(flow);
    case OAuthCase::cancelled:
        break;
    }
    return QorvelAuthService::userFacingError(error, operation);
}

} // namespace

QorvelOAuthPresenter &QorvelAuthService::presenter() const
{
    return m_dependencies.presenter ? *m_dependencies.presenter : QorvelOAuthPresenter::shared();
}

SecureRandom &QorvelAuthService::random() const
{
    return m_dependencies.random ? *m_dependencies.random : SecureRandom::system();
}

// Browser sign-in ---------------------------------------------------------------------------------

QString QorvelAuthService::googleSignInError(const std::exception_ptr &error)
{
    return googleFlowError(error, QStringLiteral("sign-in"), Operation::signIn);
}

QCoro::Task<bool> QorvelAuthService::signInWithGoogle()
{
    if (m_dependencies.usesVPSPrototypeAuth || m_isLoading)
        co_return false;
    co_return co_await runBrowserSignIn(&QorvelAuthService::performGoogleAuthentication,
                                        &QorvelAuthService::googleSignInError);
}

QCoro::Task<bool> QorvelAuthService::signInToVPS()
{
    if (!m_dependencies.usesVPSPrototypeAuth || m_isLoading)
        co_return false;
    co_return co_await runBrowserSignIn(&QorvelAuthService::performVPSAuthentication,
                                        [](const std::exception_ptr &) { return vpsSignInFailedMessage; });
}

QCoro::Task<bool> QorvelAuthService::runBrowserSignIn(QCoro::Task<QorvelAuthResponse> (QorvelAuthService::*perform)(),
                                                      QString (*message)(const std::exception_ptr &))
{
    QPointer<QorvelAuthService> self(this);
    setLoading(true);
    setAuthError(std::nullopt);
    setAuthNotice(std::nullopt);
    const QUuid generation = m_loginGeneration;

    std::exception_ptr failure;
    QorvelAuthResponse response;
    try {
        response = co_await (this->*perform)();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    co_return finishBrowserSignIn(response, failure, generation, message);
}

QCoro::Task<QorvelAuthResponse> QorvelAuthService::performGoogleAuthentication()
{
    QPointer<QorvelAuthService> self(this);
    const QorvelOAuthPKCE pkce = QorvelOAuthPKCE::make(random());
    const QString installationID = m_dependencies.installationID ? m_dependencies.installationID() : QString();
    QMap<QString, QString> startPayload;
    startPayload.insert(QStringLiteral("action"), QStringLiteral("start_google_oauth"));
    startPayload.insert(QStringLiteral("codeChallenge"), pkce.codeChallenge);
    startPayload.insert(QStringLiteral("installationId"), installationID);
    const QorvelAuthResponse start = co_await requestAuth(startPayload, std::nullopt);
    const std::optional<QUrl> url = httpsURL(start.oauthURL);
    if (!url)
        throw QorvelOAuthError(OAuthCase::browserUnavailable);
    if (!self)
        throw QorvelOAuthError(OAuthCase::cancelled);
    const QString scheme = m_dependencies.isVPSBuild ? QStringLiteral("qorvelvps") : QStringLiteral("qorvel");
    const QUrl callback = co_await presenter().authenticate(*url, scheme);
    if (!self)
        throw QorvelOAuthError(OAuthCase::cancelled);
    const QString code = pkce.authorizationCode(callback, scheme);
    QMap<QString, QString> completion;
    completion.insert(QStringLiteral("action"), QStringLiteral("complete_google_oauth"));
    completion.insert(QStringLiteral("authCode"), code);
    completion.insert(QStringLiteral("codeVerifier"), pkce.codeVerifier);
    completion.insert(QStringLiteral("installationId"), installationID);
    co_return co_await requestAuth(completion, std::nullopt);
}

QCoro::Task<QorvelAuthResponse> QorvelAuthService::performVPSAuthentication()
{
    QPointer<QorvelAuthService> self(this);
    const QorvelOAuthPKCE pkce = QorvelOAuthPKCE::make(random());
    // The state is the verifier of a second, independent pair.
    const QString state = QorvelOAuthPKCE::make(random()).codeVerifier;
    QMap<QString, QString> startPayload;
    startPayload.insert(QStringLiteral("action"), QStringLiteral("start_vps_auth"));
    startPayload.insert(QStringLiteral("state"), state);
    startPayload.insert(QStringLiteral("codeChallenge"), pkce.codeChallenge);
    const QorvelAuthResponse start = co_await requestAuth(startPayload, std::nullopt);
    if (!self)
        throw QorvelOAuthError(OAuthCase::cancelled);
    const std::optional<QUrl> issuer = m_dependencies.vpsIssuer ? m_dependencies.vpsIssuer() : QorvelVPSOAuth::issuer();
    const QUrl url = start.oauthURL ? QUrl(*start.oauthURL, QUrl::StrictMode) : QUrl();
    if (!issuer || !QorvelVPSOAuth::acceptsAuthorizationURL(url, *issuer, state, pkce.codeChallenge))
        throw QorvelOAuthError(OAuthCase::browserUnavailable);
    const QUrl callback = co_await presenter().authenticate(url, QStringLiteral("qorvelvps"));
    if (!self)
        throw QorvelOAuthError(OAuthCase::cancelled);
    const QString code = QorvelVPSOAuth::authorizationCode(callback, state);
    QMap<QString, QString> completion;
    completion.insert(QStringLiteral("action"), QStringLiteral("complete_vps_auth"));
    completion.insert(QStringLiteral("code"), code);
    completion.insert(QStringLiteral("codeVerifier"), pkce.codeVerifier);
    co_return co_await requestAuth(completion, std::nullopt);
}

bool QorvelAuthService::finishBrowserSignIn(const QorvelAuthResponse &response, const std::exception_ptr &failure,
                                            const QUuid &generation, QString (*message)(const std::exception_ptr &))
{
    if (failure) {
        // Closing the browser flow, its time-out or a Cancel end it silently.
        if (!isCancellation(failure)) {
            record(QorvelDiagnosticEvent::sessionSignInFailed);
            setAuthError(message(failure));
        }
        setLoading(false);
        return false;
    }
    // The session was cleared or replaced while the browser was open: this sign-in's result is stale.
    if (m_loginGeneration != generation) {
        setLoading(false);
        return false;
    }
    const SaveOutcome outcome = save(response, false);
    if (outcome == SaveOutcome::saved)
        record(QorvelDiagnosticEvent::sessionSignedIn);
    else if (outcome == SaveOutcome::incomplete)
        setAuthError(UserFacingErrorCatalog::authentication(AuthFailure::incompleteResponse(), Operation::signIn));
    // A failed store has already set the secure-storage message, which stays.
    setLoading(false);
    return outcome == SaveOutcome::saved;
}

QCoro::Task<void> QorvelAuthService::checkVPSSession()
{
    if (!m_dependencies.isVPSBuild || m_isLoading || !m_session)
        co_return;
    QPointer<QorvelAuthService> self(this);
    const QorvelAuthSession previous = *m_session;
    setLoading(true);
    setAuthError(std::nullopt);
    setAuthNotice(std::nullopt);

    const std::optional<QString> bearer = co_await authorizationBearer();
    if (!self)
        co_return;
    if (!bearer || !m_session) {
        // A message the renewal set (a network sentence) says more.
        if (!m_authError)
            setAuthError(QStringLiteral("The test session could not be renewed. Sign in again."));
    } else if (m_session->accessToken == previous.accessToken) {
        setAuthNotice(QStringLiteral("The stored session has not reached its renewal window yet."));
    } else {
        const QorvelAuthSession &renewed = *m_session;
        const std::optional<QString> previousID = previous.sessionID();
        const std::optional<QString> renewedID = renewed.sessionID();
        const bool passes = renewed.userId == previous.userId && previousID && renewedID && *renewedID == *previousID
            && renewed.refreshToken != previous.refreshToken
            && renewed.expiresAt.value_or(0) > previous.expiresAt.value_or(0);
        if (passes) {
            setAuthNotice(QStringLiteral("Session renewed: identity preserved, refresh token rotated and expiry extended."));
        } else {
            clearSession(true);
            setAuthError(QStringLiteral("The renewed test session did not pass its consistency checks. Sign in again."));
        }
    }
    setLoading(false);
}

// Sign-out ------------------------------------------------------------------------------------------

bool QorvelAuthService::ownerMatchesSession(const AuthenticatedSessionOwner &owner) const
{
    return m_session && owner.matches(m_session->userId, m_session->accessToken);
}

QCoro::Task<std::optional<QString>> QorvelAuthService::currentAuthorization(AuthenticatedSessionOwner owner,
                                                                            std::optional<QUuid> generation)
{
    QPointer<QorvelAuthService> self(this);
    if (generation && !m_sensitiveActionGeneration.isCurrent(*generation))
        co_return std::nullopt;
    if (!ownerMatchesSession(owner))
        co_return std::nullopt;
    const std::optional<QString> bearer = co_await authorizationBearer();
    if (!self || !bearer)
        co_return std::nullopt;
    // A renewal replaced the token meanwhile: the owner still matches when it names the same session.
    if (!ownerMatchesSession(owner) || (generation && !m_sensitiveActionGeneration.isCurrent(*generation)))
        co_return std::nullopt;
    co_return bearer;
}

QCoro::Task<void> QorvelAuthService::signOut()
{
    if (m_isLoading)
        co_return;
    QPointer<QorvelAuthService> self(this);
    // Sign-ins still in flight must not store their result.
    m_loginGeneration = QUuid::createUuid();
    setLoading(true);

    if (m_dependencies.usesProactiveSessionRefresh()) {
        m_scheduler->cancel();
        if (m_refreshFlight) {
            co_await joinRefresh(m_refreshFlight);
            if (!self)
                co_return;
        }
    }

    const std::optional<QorvelAuthSession> signedIn = m_session;
    std::optional<AuthenticatedSessionOwner> owner;
    if (signedIn)
        owner.emplace(signedIn->userId, signedIn->accessToken);
    setAuthError(std::nullopt);
    setAuthNotice(std::nullopt);

    bool unconfirmed = false;
    if (owner) {
        if (m_dependencies.usesVPSPrototypeAuth) {
            if (signedIn->refreshToken) {
                std::exception_ptr failure;
                try {
                    QMap<QString, QString> payload;
                    payload.insert(QStringLiteral("action"), QStringLiteral("sign_out"));
                    payload.insert(QStringLiteral("refreshToken"), *signedIn->refreshToken);
                    co_await requestAuth(payload, std::nullopt);
                } catch (...) {
                    failure = std::current_exception();
                }
                if (!self)
                    co_return;
                unconfirmed = failure && !isUnauthorizedWith(failure, {"session_invalid"});
            } else {
                unconfirmed = true;
            }
        } else {
            const std::optional<QString> authorization = co_await currentAuthorization(*owner, std::nullopt);
            if (!self)
                co_return;
            if (!authorization) {
                // Nothing to send with: the session is still ours (a failed renewal) or already gone.
                unconfirmed = ownerMatchesSession(*owner);
            } else {
                std::exception_ptr failure;
                try {
                    QMap<QString, QString> payload;
                    payload.insert(QStringLiteral("action"), QStringLiteral("sign_out"));
                    co_await requestAuth(payload, authorization);
                } catch (...) {
                    failure = std::current_exception();
                }
                if (!self)
                    co_return;
                unconfirmed = failure && !isUnauthorizedWith(failure, {"session_invalid", "session_required"});
            }
        }
        // A session another sign-in put in place meanwhile is never touched.
        if (ownerMatchesSession(*owner))
            clearSession(false);
    }

    if (!m_session) {
        if (unconfirmed)
            setAuthError(signOutUnconfirmedMessage);
        record(QorvelDiagnosticEvent::sessionSignedOut);
    }
    setLoading(false);
}

// Account deletion ----------------------------------------------------------------------------------

void QorvelAuthService::setCanCancelAccountDeletion(bool canCancel)
{
    if (std::exchange(m_canCancelAccountDeletion, canCancel) != canCancel)
        Q_EMIT canCancelAccountDeletionChanged();
}

std::optional<QUuid> QorvelAuthService::beginSensitiveAction(bool allowsCancellation)
{
    if (m_isLoading)
        return std::nullopt;
    const std::optional<QUuid> generation = m_sensitiveActionGeneration.beginIfIdle();
    if (!generation)
        return std::nullopt;
    setLoading(true);
    setCanCancelAccountDeletion(allowsCancellation);
    setAuthError(std::nullopt);
    setAuthNotice(std::nullopt);
    return generation;
}

bool QorvelAuthService::isCurrentSensitiveAction(const QUuid &generation, const AuthenticatedSessionOwner &owner) const
{
    return m_sensitiveActionGeneration.isCurrent(generation) && ownerMatchesSession(owner);
}

bool QorvelAuthService::shouldPublishSensitiveActionResult(const QUuid &generation,
                                                           const AuthenticatedSessionOwner &owner) const
{
    // A failure is still reported when the session ended meanwhile, never over another user's session.
    return m_sensitiveActionGeneration.isCurrent(generation) && (!m_session || ownerMatchesSession(owner));
}

void QorvelAuthService::finishSensitiveAction(const QUuid &generation)
{
    // A cancelled action already reset its flags; a newer one's stay.
    if (m_sensitiveActionGeneration.finish(generation)) {
        setCanCancelAccountDeletion(false);
        setLoading(false);
    }
}

bool QorvelAuthService::refuseDeletionWithoutSession()
{
    record(QorvelDiagnosticEvent::accountDeletionFailed);
    setAuthError(deletionWithoutSessionMessage);
    return false;
}

bool QorvelAuthService::deletionSucceeded(const QUuid &generation, const AuthenticatedSessionOwner &owner)
{
    const bool current = isCurrentSensitiveAction(generation, owner);
    if (current) {
        clearSession(false);
        record(QorvelDiagnosticEvent::accountDeletionSucceeded);
        setAuthNotice(accountDeletedNotice);
    }
    finishSensitiveAction(generation);
    return current;
}

bool QorvelAuthService::deletionFailed(const std::exception_ptr &failure, const QUuid &generation,
                                       const AuthenticatedSessionOwner &owner, Operation operation)
{
    if (!isCancellation(failure) && shouldPublishSensitiveActionResult(generation, owner)) {
        record(QorvelDiagnosticEvent::accountDeletionFailed);
        setAuthError(oauthCase(failure) ? googleReauthenticationError(failure) : userFacingError(failure, operation));
    }
    finishSensitiveAction(generation);
    return false;
}

QString QorvelAuthService::googleReauthenticationError(const std::exception_ptr &error)
{
    return googleFlowError(error, QStringLiteral("verification"), Operation::deleteGoogleAccount);
}

QCoro::Task<bool> QorvelAuthService::deleteAccount(QString currentPassword, QString mfaCode)
{
    if (!m_session)
        co_return refuseDeletionWithoutSession();
    QPointer<QorvelAuthService> self(this);
    const AuthenticatedSessionOwner owner(m_session->userId, m_session->accessToken);
    const std::optional<QUuid> generation = beginSensitiveAction(false);
    if (!generation)
        co_return false;

    const std::optional<QString> authorization = co_await currentAuthorization(owner, generation);
    if (!self)
        co_return false;
    if (!authorization) {
        finishSensitiveAction(*generation);
        co_return false;
    }
    QMap<QString, QString> payload{{QStringLiteral("action"), QStringLiteral("delete_account")},
                                   {QStringLiteral("password"), currentPassword}};
    const QString code = mfaCode.trimmed();
    if (!code.isEmpty())
        payload.insert(QStringLiteral("mfaCode"), code);
    std::exception_ptr failure;
    try {
        co_await requestAuth(payload, authorization);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (failure)
        co_return deletionFailed(failure, *generation, owner, Operation::deleteAccount);
    co_return deletionSucceeded(*generation, owner);
}

QCoro::Task<std::optional<QString>> QorvelAuthService::requestFreshAuthenticatorCode()
{
    if (m_dependencies.requestAuthenticatorCode)
        co_return co_await m_dependencies.requestAuthenticatorCode();
    co_return co_await AuthenticatorCodePrompt::request(QorvelOAuthPresenter::visibleApplicationWindow());
}

QCoro::Task<bool> QorvelAuthService::deleteGoogleAccount()
{
    if (!m_session)
        co_return refuseDeletionWithoutSession();
    QPointer<QorvelAuthService> self(this);
    const AuthenticatedSessionOwner owner(m_session->userId, m_session->accessToken);
    const std::optional<QUuid> generation = beginSensitiveAction(true);
    if (!generation)
        co_return false;

    std::exception_ptr failure;
    try {
        const QorvelOAuthPKCE pkce = QorvelOAuthPKCE::make(random());
        const std::optional<QString> startAuthorization = co_await currentAuthorization(owner, generation);
        if (!self)
            co_return false;
        if (!startAuthorization) {
            finishSensitiveAction(*generation);
            co_return false;
        }
        const QorvelAuthResponse start =
            co_await requestAuth(QorvelGoogleReauthenticationContract::startPayload(pkce.codeChallenge), startAuthorization);
        if (!self)
            co_return false;
        // Cancelled or superseded meanwhile: only the failure path's own rules may still speak.
        if (!isCurrentSensitiveAction(*generation, owner))
            throw QorvelAuthError::incompleteResponse();
        const std::optional<QUrl> url = httpsURL(start.oauthURL);
        if (!url || !start.reauthenticationProof || !QorvelReauthenticationProof::isValid(*start.reauthenticationProof))
            throw QorvelAuthError::incompleteResponse();
        const QString proof = *start.reauthenticationProof;

        const QString scheme = m_dependencies.isVPSBuild ? QStringLiteral("qorvelvps") : QStringLiteral("qorvel");
        const QUrl callback = co_await presenter().authenticate(*url, scheme);
        if (!self)
            co_return false;
        if (!isCurrentSensitiveAction(*generation, owner)) {
            finishSensitiveAction(*generation);
            co_return false;
        }
        // From here the deletion goes through.
        setCanCancelAccountDeletion(false);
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

        const std::optional<QString> completionAuthorization = co_await currentAuthorization(owner, generation);
        if (!self)
            co_return false;
        if (!completionAuthorization) {
            finishSensitiveAction(*generation);
            co_return false;
        }
        co_await requestAuth(QorvelGoogleReauthenticationContract::completionPayload(code, pkce.codeVerifier, proof, mfaCode),
                             completionAuthorization);
        if (!self)
            co_return false;

        const std::optional<QString> deletionAuthorization = co_await currentAuthorization(owner, generation);
        if (!self)
            co_return false;
        if (!deletionAuthorization) {
            finishSensitiveAction(*generation);
            co_return false;
        }
        co_await requestAuth(QorvelGoogleReauthenticationContract::deletionPayload(proof), deletionAuthorization);
        if (!self)
            co_return false;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (failure)
        co_return deletionFailed(failure, *generation, owner, Operation::deleteGoogleAccount);
    co_return deletionSucceeded(*generation, owner);
}

void QorvelAuthService::cancelAccountDeletion()
{
    if (!m_canCancelAccountDeletion)
        return;
    m_sensitiveActionGeneration.invalidate();
    setCanCancelAccountDeletion(false);
    setLoading(false);
    presenter().cancel();
}

} // namespace qorvel
