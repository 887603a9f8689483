#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

namespace qorvel {

class AccountFlowState;
class SessionKeeper;
struct AuthServiceDependencies;

// The accounts of an e-mail address and a password: sign-up, sign-in, the two e-mails the service
// sends on request, and the sign-in that follows a confirmed sign-up. Each returns false at once while
// another account operation runs. Main thread only.
class EmailAccountFlows : public QObject {
    Q_OBJECT
public:
    static constexpr int maximumQuietAttempts = 6;
    static constexpr double quietAttemptSpacingSeconds = 6;

    EmailAccountFlows(const AuthServiceDependencies &dependencies, AccountFlowState &state, SessionKeeper &keeper,
                      QObject *parent = nullptr);

    QCoro::Task<bool> signUp(QString email, QString password);
    QCoro::Task<bool> signIn(QString email, QString password);
    QCoro::Task<bool> resendConfirmation(QString email);
    QCoro::Task<bool> requestPasswordReset(QString email);
    // Signs in with the kept credentials of the sign-up: on its confirmation link (`fromCallback`), or
    // quietly within `maximumQuietAttempts`, `quietAttemptSpacingSeconds` of uptime apart.
    QCoro::Task<bool> completePendingEmailConfirmation(bool fromCallback, double nowUptime);
    void clearPendingEmailConfirmation(bool resetMessages);

private:
    QCoro::Task<bool> authenticate(QString action, QString email, QString password);
    QCoro::Task<bool> performEmailAction(QString action, QString email, QString successMessage);

    const AuthServiceDependencies &m_dependencies;
    AccountFlowState &m_state;
    SessionKeeper &m_keeper;
};

} // namespace qorvel
