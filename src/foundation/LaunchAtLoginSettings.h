#pragma once

#include "platform/LoginItem.h"

#include <QObject>
#include <QString>

#include <functional>

namespace qorvel {

// The model behind the launch-at-login toggle: mirrors the application's login-item registration,
// changes it on request and turns a refusal into one sentence for the user. Main thread only.
class LaunchAtLoginSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(qorvel::LoginItemStatus status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(bool isEnabled READ isEnabled NOTIFY statusChanged)
    Q_PROPERTY(bool requiresApproval READ requiresApproval NOTIFY statusChanged)
public:
    using ReadStatus = std::function<LoginItemStatus()>;
    // true: register, false: unregister; throws when the system refuses.
    using ApplyEnabled = std::function<void(bool)>;

    explicit LaunchAtLoginSettings(LoginItem &item, QObject *parent = nullptr);
    // Both actions are required.
    LaunchAtLoginSettings(ReadStatus readStatus, ApplyEnabled applyEnabled, QObject *parent = nullptr);

    LoginItemStatus status() const { return m_status; }
    QString errorMessage() const { return m_errorMessage; }
    bool isEnabled() const { return m_status == LoginItemStatus::enabled; }
    bool requiresApproval() const { return m_status == LoginItemStatus::requiresApproval; }

    void setEnabled(bool enabled);
    void refresh();

Q_SIGNALS:
    void statusChanged();
    void errorMessageChanged();

private:
    void setErrorMessage(const QString &message);

    LoginItemStatus m_status = LoginItemStatus::notRegistered;
    QString m_errorMessage;
    ReadStatus m_readStatus;
    ApplyEnabled m_applyEnabled;
};

} // namespace qorvel
