#pragma once

#include "accounts/QorvelAuthResponse.h"

#include <QCoroTask>
#include <QObject>
#include <QUuid>

#include <exception>

namespace qorvel {

class AccountFlowState;
class SessionKeeper;
struct AuthServiceDependencies;

// Sign-in in the user's browser: Google's, and the test backend's own OpenID Connect sign-in. Each
// returns false at once while another account operation runs or where the build does not offer it.
// Main thread only.
class BrowserSignIn : public QObject {
    Q_OBJECT
public:
    BrowserSignIn(const AuthServiceDependencies &dependencies, AccountFlowState &state, SessionKeeper &keeper,
                  QObject *parent = nullptr);

    QCoro::Task<bool> signInWithGoogle();
    QCoro::Task<bool> signInToVPS();

private:
    using Perform = QCoro::Task<QorvelAuthResponse> (BrowserSignIn::*)();
    using Message = QString (*)(const std::exception_ptr &);

    QCoro::Task<bool> run(Perform perform, Message message);
    QCoro::Task<QorvelAuthResponse> performGoogleAuthentication();
    QCoro::Task<QorvelAuthResponse> performVPSAuthentication();
    bool finish(const QorvelAuthResponse &response, const std::exception_ptr &failure, const QUuid &generation,
                Message message);

    const AuthServiceDependencies &m_dependencies;
    AccountFlowState &m_state;
    SessionKeeper &m_keeper;
};

} // namespace qorvel
