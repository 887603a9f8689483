#pragma once

#include "accounts/AuthenticatedSessionOwner.h"
#include "accounts/LatestRequestGeneration.h"
#include "model/UserFacingErrorCatalog.h"

#include <QCoroTask>
#include <QObject>
#include <QUuid>

#include <exception>
#include <optional>

namespace qorvel {

class AccountFlowState;
class SessionKeeper;
struct AuthServiceDependencies;

// Permanent deletion of the signed-in account, confirmed by its password or by signing in to Google
// again; an account protected by an authenticator app also gives a fresh code. One deletion at a
// time, applied only while the user who asked is still signed in. Main thread only.
class AccountDeletion : public QObject {
    Q_OBJECT
public:
    AccountDeletion(const AuthServiceDependencies &dependencies, AccountFlowState &state, SessionKeeper &keeper,
                    QObject *parent = nullptr);

    // True when the account is gone.
    QCoro::Task<bool> deleteAccount(QString currentPassword, QString mfaCode);
    QCoro::Task<bool> deleteGoogleAccount();
    // Stops a Google deletion while its browser step is open.
    void cancelAccountDeletion();

private:
    using Operation = UserFacingErrorCatalog::AuthenticationOperation;

    // The bearer while this deletion is the current one and its owner is signed in.
    QCoro::Task<std::optional<QString>> currentAuthorization(AuthenticatedSessionOwner owner, QUuid generation);
    std::optional<QUuid> begin(bool allowsCancellation);
    bool isCurrent(const QUuid &generation, const AuthenticatedSessionOwner &owner) const;
    bool shouldPublishResult(const QUuid &generation, const AuthenticatedSessionOwner &owner) const;
    void finish(const QUuid &generation);
    bool succeeded(const QUuid &generation, const AuthenticatedSessionOwner &owner);
    bool failed(const std::exception_ptr &failure, const QUuid &generation, const AuthenticatedSessionOwner &owner,
                Operation operation);
    bool refuseWithoutSession();
    QCoro::Task<std::optional<QString>> requestFreshAuthenticatorCode();

    const AuthServiceDependencies &m_dependencies;
    AccountFlowState &m_state;
    SessionKeeper &m_keeper;
    LatestRequestGeneration m_generation;
};

} // namespace qorvel
