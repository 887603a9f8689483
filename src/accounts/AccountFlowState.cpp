#include "accounts/AccountFlowState.h"

#include <utility>

namespace qorvel {

void AccountFlowState::setLoading(bool loading)
{
    if (std::exchange(m_isLoading, loading) != loading)
        Q_EMIT isLoadingChanged();
}

void AccountFlowState::setAuthError(std::optional<QString> message)
{
    if (m_authError != message) {
        m_authError = std::move(message);
        Q_EMIT authErrorChanged();
    }
}

void AccountFlowState::setAuthNotice(std::optional<QString> message)
{
    if (m_authNotice != message) {
        m_authNotice = std::move(message);
        Q_EMIT authNoticeChanged();
    }
}

void AccountFlowState::setCanCancelAccountDeletion(bool canCancel)
{
    if (std::exchange(m_canCancelAccountDeletion, canCancel) != canCancel)
        Q_EMIT canCancelAccountDeletionChanged();
}

void AccountFlowState::setAwaitingConfirmationEmail(std::optional<QString> email)
{
    if (m_awaitingConfirmationEmail != email) {
        m_awaitingConfirmationEmail = std::move(email);
        Q_EMIT awaitingConfirmationEmailChanged();
    }
}

void AccountFlowState::setPrefersSignInMode(bool prefers)
{
    if (std::exchange(m_prefersSignInMode, prefers) != prefers)
        Q_EMIT prefersSignInModeChanged();
}

void AccountFlowState::clearMessages()
{
    setAuthError(std::nullopt);
    setAuthNotice(std::nullopt);
}

void AccountFlowState::beginOperation()
{
    setLoading(true);
    clearMessages();
}

void AccountFlowState::awaitConfirmation(PendingEmailConfirmation pending)
{
    const QString email = pending.email;
    m_pending = std::move(pending);
    setAwaitingConfirmationEmail(email);
    setPrefersSignInMode(true);
}

void AccountFlowState::endConfirmationWait()
{
    m_pending.reset();
    setAwaitingConfirmationEmail(std::nullopt);
    setPrefersSignInMode(false);
}

} // namespace qorvel
