#include "accounts/BrowserSignIn.h"

#include "accounts/AccountFlowState.h"
#include "accounts/AuthFailureClassification.h"
#include "accounts/AuthServiceDependencies.h"
#include "accounts/QorvelOAuthPKCE.h"
#include "accounts/QorvelOAuthPresenter.h"
#include "accounts/QorvelVPSOAuthCallback.h"
#include "accounts/SessionKeeper.h"

#include <QPointer>

namespace qorvel {

namespace {

using Operation = UserFacingErrorCatalog::AuthenticationOperation;
using AuthFailure = UserFacingErrorCatalog::AuthenticationFailure;
using OAuthCase = QorvelOAuthError::Case;
using SaveOutcome = SessionKeeper::SaveOutcome;

QString googleSignInError(const std::exception_ptr &error)
{
    return AuthFailureClassification::sentence(error, Operation::signIn);
}

// The test backend's sign-in tells no failure apart.
QString vpsSignInError(const std::exception_ptr &)
{
    return UserFacingErrorCatalog::accountFlow(UserFacingErrorCatalog::AccountFlowFailure::testBackendSignIn);
}

} // namespace

BrowserSignIn::BrowserSignIn(const AuthServiceDependencies &dependencies, AccountFlowState &state,
                             SessionKeeper &keeper, QObject *parent)
    : QObject(parent), m_dependencies(dependencies), m_state(state), m_keeper(keeper)
{
}

QCoro::Task<bool> BrowserSignIn::signInWithGoogle()
{
    if (m_dependencies.usesVPSPrototypeAuth || m_state.isLoading())
        co_return false;
    co_return co_await run(&BrowserSignIn::performGoogleAuthentication, &googleSignInError);
}

QCoro::Task<bool> BrowserSignIn::signInToVPS()
{
    if (!m_dependencies.usesVPSPrototypeAuth || m_state.isLoading())
        co_return false;
    co_return co_await run(&BrowserSignIn::performVPSAuthentication, &vpsSignInError);
}

QCoro::Task<bool> BrowserSignIn::run(Perform perform, Message message)
{
    QPointer<BrowserSignIn> self(this);
    m_state.beginOperation();
    const QUuid generation = m_keeper.loginGeneration();

    std::exception_ptr failure;
    QorvelAuthResponse response;
    try {
        response = co_await (this->*perform)();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    co_return finish(response, failure, generation, message);
}

QCoro::Task<QorvelAuthResponse> BrowserSignIn::performGoogleAuthentication()
{
    QPointer<BrowserSignIn> self(this);
    const QorvelOAuthPKCE pkce = QorvelOAuthPKCE::make(m_dependencies.secureRandom());
    const QString installationID = m_dependencies.installation();
    QMap<QString, QString> startPayload;
    startPayload.insert(QStringLiteral("action"), QStringLiteral("start_google_oauth"));
    startPayload.insert(QStringLiteral("codeChallenge"), pkce.codeChallenge);
    startPayload.insert(QStringLiteral("installationId"), installationID);
    const QorvelAuthResponse start = co_await m_keeper.request(startPayload, std::nullopt);
    const std::optional<QUrl> url = start.httpsOAuthURL();
    if (!url)
        throw QorvelOAuthError(OAuthCase::browserUnavailable);
    if (!self)
        throw QorvelOAuthError(OAuthCase::cancelled);
    const QString scheme = m_dependencies.googleCallbackScheme();
    const QUrl callback = co_await m_dependencies.oauthPresenter().authenticate(*url, scheme);
    if (!self)
        throw QorvelOAuthError(OAuthCase::cancelled);
    const QString code = pkce.authorizationCode(callback, scheme);
    QMap<QString, QString> completion;
    completion.insert(QStringLiteral("action"), QStringLiteral("complete_google_oauth"));
    completion.insert(QStringLiteral("authCode"), code);
    completion.insert(QStringLiteral("codeVerifier"), pkce.codeVerifier);
    completion.insert(QStringLiteral("installationId"), installationID);
    co_return co_await m_keeper.request(completion, std::nullopt);
}

QCoro::Task<QorvelAuthResponse> BrowserSignIn::performVPSAuthentication()
{
    QPointer<BrowserSignIn> self(this);
    const QorvelOAuthPKCE pkce = QorvelOAuthPKCE::make(m_dependencies.secureRandom());
    // The state is the verifier of a second, independent pair.
    const QString state = QorvelOAuthPKCE::make(m_dependencies.secureRandom()).codeVerifier;
    QMap<QString, QString> startPayload;
    startPayload.insert(QStringLiteral("action"), QStringLiteral("start_vps_auth"));
    startPayload.insert(QStringLiteral("state"), state);
    startPayload.insert(QStringLiteral("codeChallenge"), pkce.codeChallenge);
    const QorvelAuthResponse start = co_await m_keeper.request(startPayload, std::nullopt);
    if (!self)
        throw QorvelOAuthError(OAuthCase::cancelled);
    const std::optional<QUrl> issuer = m_dependencies.vpsIssuer ? m_dependencies.vpsIssuer() : std::nullopt;
    const QUrl url = start.oauthURL ? QUrl(*start.oauthURL, QUrl::StrictMode) : QUrl();
    if (!issuer || !QorvelVPSOAuth::acceptsAuthorizationURL(url, *issuer, state, pkce.codeChallenge))
        throw QorvelOAuthError(OAuthCase::browserUnavailable);
    const QUrl callback =
        co_await m_dependencies.oauthPresenter().authenticate(url, QorvelRuntimeConfiguration::vpsLinkScheme());
    if (!self)
        throw QorvelOAuthError(OAuthCase::cancelled);
    const QString code = QorvelVPSOAuth::authorizationCode(callback, state);
    QMap<QString, QString> completion;
    completion.insert(QStringLiteral("action"), QStringLiteral("complete_vps_auth"));
    completion.insert(QStringLiteral("code"), code);
    completion.insert(QStringLiteral("codeVerifier"), pkce.codeVerifier);
    co_return co_await m_keeper.request(completion, std::nullopt);
}

bool BrowserSignIn::finish(const QorvelAuthResponse &response, const std::exception_ptr &failure,
                           const QUuid &generation, Message message)
{
    if (failure) {
        // Closing the browser flow, its time-out or a Cancel end it silently.
        if (!AuthFailureClassification::isCancellation(failure)) {
            m_dependencies.recordEvent(QorvelDiagnosticEvent::sessionSignInFailed);
            m_state.setAuthError(message(failure));
        }
        m_state.setLoading(false);
        return false;
    }
    // The session was cleared or replaced while the browser was open: this sign-in's result is stale.
    if (m_keeper.loginGeneration() != generation) {
        m_state.setLoading(false);
        return false;
    }
    const SaveOutcome outcome = m_keeper.save(response, false);
    if (outcome == SaveOutcome::saved)
        m_dependencies.recordEvent(QorvelDiagnosticEvent::sessionSignedIn);
    else if (outcome == SaveOutcome::incomplete)
        m_state.setAuthError(UserFacingErrorCatalog::authentication(AuthFailure::incompleteResponse(), Operation::signIn));
    // A failed store has already set the secure-storage message, which stays.
    m_state.setLoading(false);
    return outcome == SaveOutcome::saved;
}

} // namespace qorvel
