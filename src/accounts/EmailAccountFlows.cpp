#include "accounts/EmailAccountFlows.h"

#include "accounts/AccountFlowState.h"
#include "accounts/AuthFailureClassification.h"
#include "accounts/AuthServiceDependencies.h"
#include "accounts/SessionKeeper.h"

#include <QPointer>

namespace qorvel {

namespace {

using Operation = UserFacingErrorCatalog::AuthenticationOperation;
using AuthFailure = UserFacingErrorCatalog::AuthenticationFailure;
using SaveOutcome = SessionKeeper::SaveOutcome;

const QString signUpAction = QStringLiteral("sign_up");
const QString signInAction = QStringLiteral("sign_in");

QString incompleteMessage(Operation operation)
{
    return UserFacingErrorCatalog::authentication(AuthFailure::incompleteResponse(), operation);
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

EmailAccountFlows::EmailAccountFlows(const AuthServiceDependencies &dependencies, AccountFlowState &state,
                                     SessionKeeper &keeper, QObject *parent)
    : QObject(parent), m_dependencies(dependencies), m_state(state), m_keeper(keeper)
{
}

QCoro::Task<bool> EmailAccountFlows::signUp(QString email, QString password)
{
    return authenticate(signUpAction, std::move(email), std::move(password));
}

QCoro::Task<bool> EmailAccountFlows::signIn(QString email, QString password)
{
    return authenticate(signInAction, std::move(email), std::move(password));
}

QCoro::Task<bool> EmailAccountFlows::authenticate(QString action, QString email, QString password)
{
    if (m_dependencies.usesVPSPrototypeAuth || m_state.isLoading())
        co_return false;
    QPointer<EmailAccountFlows> self(this);
    m_state.beginOperation();
    const Operation operation = action == signUpAction ? Operation::signUp : Operation::signIn;
    const QUuid generation = m_keeper.loginGeneration();

    // Built before the co_await: GCC 12 mishandles temporaries inside a co_await expression.
    const QMap<QString, QString> payload = credentialsPayload(action, email, password, m_dependencies.installation());
    const SessionKeeper::RequestOutcome attempt = co_await m_keeper.tryRequest(payload, std::nullopt);
    const QorvelAuthResponse &response = attempt.response;
    const std::exception_ptr &failure = attempt.failure;
    if (!self)
        co_return false;

    if (failure) {
        const std::optional<QorvelAuthError> http = AuthFailureClassification::httpFailure(failure);
        if (action == signUpAction && http && http->code() == QStringLiteral("account_already_exists"))
            m_state.setPrefersSignInMode(true);
        m_dependencies.recordEvent(QorvelDiagnosticEvent::sessionSignInFailed);
        m_state.setAuthError(AuthFailureClassification::sentence(failure, operation));
        m_state.setLoading(false);
        co_return false;
    }

    // The session was cleared meanwhile: this sign-in's result is stale.
    if (m_keeper.loginGeneration() != generation) {
        m_state.setLoading(false);
        co_return false;
    }
    const SaveOutcome outcome = m_keeper.save(response, false);
    if (outcome == SaveOutcome::saved) {
        m_dependencies.recordEvent(action == signUpAction ? QorvelDiagnosticEvent::accountCreated
                                                          : QorvelDiagnosticEvent::sessionSignedIn);
    } else if (response.emailConfirmationRequired == true) {
        // The account exists but its address is unconfirmed: keep the credentials so the user is
        // signed in without typing them again once the address is confirmed.
        m_state.awaitConfirmation(PendingEmailConfirmation{email.trimmed(), password, 0, 0});
        m_state.setAuthNotice(QStringLiteral(
            "Confirmation email sent. Click Confirm email in your inbox; Qorvel will sign you in automatically."));
    } else if (outcome == SaveOutcome::incomplete) {
        m_state.setAuthError(incompleteMessage(operation));
    }
    // A failed store has already set the secure-storage message, which stays.
    m_state.setLoading(false);
    co_return outcome == SaveOutcome::saved;
}

QCoro::Task<bool> EmailAccountFlows::resendConfirmation(QString email)
{
    return performEmailAction(
        QStringLiteral("resend_confirmation"), std::move(email),
        QStringLiteral("If this address has a pending account, a new confirmation email has been sent."));
}

QCoro::Task<bool> EmailAccountFlows::requestPasswordReset(QString email)
{
    return performEmailAction(QStringLiteral("request_password_reset"), std::move(email),
                              QStringLiteral("If an account exists for this address, a password reset email has been sent."));
}

QCoro::Task<bool> EmailAccountFlows::performEmailAction(QString action, QString email, QString successMessage)
{
    if (m_state.isLoading())
        co_return false;
    QPointer<EmailAccountFlows> self(this);
    m_state.beginOperation();
    const QMap<QString, QString> payload = emailPayload(action, email);
    const SessionKeeper::RequestOutcome attempt = co_await m_keeper.tryRequest(payload, std::nullopt);
    const std::exception_ptr &failure = attempt.failure;
    if (!self)
        co_return false;
    if (failure)
        m_state.setAuthError(AuthFailureClassification::sentence(failure, Operation::emailAction));
    else
        m_state.setAuthNotice(successMessage);
    m_state.setLoading(false);
    co_return !failure;
}

QCoro::Task<bool> EmailAccountFlows::completePendingEmailConfirmation(bool fromCallback, double nowUptime)
{
    PendingEmailConfirmation *pending = m_state.pendingConfirmation();
    if (m_dependencies.usesVPSPrototypeAuth || m_keeper.session() || m_state.isLoading() || !pending)
        co_return false;
    if (!fromCallback) {
        if (pending->quietAttempts >= maximumQuietAttempts
            || (pending->lastQuietAttemptUptime != 0
                && nowUptime - pending->lastQuietAttemptUptime < quietAttemptSpacingSeconds))
            co_return false;
        // Counted before sending, so a failed attempt counts against the limits too.
        ++pending->quietAttempts;
        pending->lastQuietAttemptUptime = nowUptime;
    }
    // Read before anything is published: a view that reacts may forget the credentials.
    const QMap<QString, QString> payload =
        credentialsPayload(signInAction, pending->email, pending->password, m_dependencies.installation());
    QPointer<EmailAccountFlows> self(this);
    m_state.setLoading(true);
    if (fromCallback)
        m_state.setAuthError(std::nullopt);
    const QUuid generation = m_keeper.loginGeneration();
    const SessionKeeper::RequestOutcome attempt = co_await m_keeper.tryRequest(payload, std::nullopt);
    const QorvelAuthResponse &response = attempt.response;
    const std::exception_ptr &failure = attempt.failure;
    if (!self)
        co_return false;

    if (!failure && m_keeper.loginGeneration() != generation) {
        m_state.setLoading(false);
        co_return false;
    }
    if (!failure) {
        const SaveOutcome outcome = m_keeper.save(response, false);
        if (outcome == SaveOutcome::saved)
            m_dependencies.recordEvent(QorvelDiagnosticEvent::sessionSignedIn);
        else if (outcome == SaveOutcome::incomplete && fromCallback)
            m_state.setAuthError(incompleteMessage(Operation::signIn));
        m_state.setLoading(false);
        co_return outcome == SaveOutcome::saved;
    }

    const std::optional<QorvelAuthError> http = AuthFailureClassification::httpFailure(failure);
    const bool unconfirmed = http
        && (http->code() == QStringLiteral("email_not_confirmed")
            || (http->status() == 400 && http->code() == QStringLiteral("supabase_auth_request_failed")));
    // A quiet attempt never shows anything: returning to the application leaves the views as they were.
    if (fromCallback) {
        if (unconfirmed) {
            m_state.setAuthError(std::nullopt);
            m_state.setAuthNotice(QStringLiteral("Confirm your email address in your inbox, then return to Qorvel."));
        } else {
            m_dependencies.recordEvent(QorvelDiagnosticEvent::sessionSignInFailed);
            m_state.setAuthError(AuthFailureClassification::sentence(failure, Operation::signIn));
        }
    }
    m_state.setLoading(false);
    co_return false;
}

void EmailAccountFlows::clearPendingEmailConfirmation(bool resetMessages)
{
    m_state.endConfirmationWait();
    if (resetMessages)
        m_state.clearMessages();
}

} // namespace qorvel
