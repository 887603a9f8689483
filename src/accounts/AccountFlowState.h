#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace qorvel {

// The credentials of a sign-up that awaits its confirmation, kept so the user is signed in without
// typing them again once the address is confirmed. Never published.
struct PendingEmailConfirmation {
    QString email;
    QString password;
    int quietAttempts = 0;
    double lastQuietAttemptUptime = 0;
};

// What the account flows publish besides the session: whether one runs, its message or notice, and
// the sign-up that awaits its confirmation. Every setter signals only a change. Main thread only.
class AccountFlowState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &authError() const { return m_authError; }
    const std::optional<QString> &authNotice() const { return m_authNotice; }
    bool canCancelAccountDeletion() const { return m_canCancelAccountDeletion; }
    const std::optional<QString> &awaitingConfirmationEmail() const { return m_awaitingConfirmationEmail; }
    bool prefersSignInMode() const { return m_prefersSignInMode; }

    void setLoading(bool loading);
    void setAuthError(std::optional<QString> message);
    void setAuthNotice(std::optional<QString> message);
    void setCanCancelAccountDeletion(bool canCancel);
    void setAwaitingConfirmationEmail(std::optional<QString> email);
    void setPrefersSignInMode(bool prefers);

    // No message and no notice.
    void clearMessages();
    // An account operation starts: loading, with the previous message and notice gone.
    void beginOperation();

    // Keeps the credentials and publishes the address they await.
    void awaitConfirmation(PendingEmailConfirmation pending);
    // Forgets the sign-up that awaited its confirmation (a sign-in, a sign-out, the user's choice).
    void endConfirmationWait();
    PendingEmailConfirmation *pendingConfirmation() { return m_pending ? &*m_pending : nullptr; }

Q_SIGNALS:
    void isLoadingChanged();
    void authErrorChanged();
    void authNoticeChanged();
    void canCancelAccountDeletionChanged();
    void awaitingConfirmationEmailChanged();
    void prefersSignInModeChanged();

private:
    bool m_isLoading = false;
    std::optional<QString> m_authError;
    std::optional<QString> m_authNotice;
    bool m_canCancelAccountDeletion = false;
    std::optional<QString> m_awaitingConfirmationEmail;
    bool m_prefersSignInMode = false;
    std::optional<PendingEmailConfirmation> m_pending;
};

} // namespace qorvel
