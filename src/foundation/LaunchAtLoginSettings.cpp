#include "foundation/LaunchAtLoginSettings.h"

#include "core/Logging.h"
#include "model/UserFacingErrorCatalog.h"

#include <exception>

namespace qorvel {

namespace {
LaunchAtLoginSettings::ReadStatus readStatusOf(LoginItem &item)
{
    return [&item] { return item.status(); };
}

LaunchAtLoginSettings::ApplyEnabled applyEnabledOf(LoginItem &item)
{
    return [&item](bool enabled) {
        if (enabled)
            item.registerItem();
        else
            item.unregisterItem();
    };
}
} // namespace

LaunchAtLoginSettings::LaunchAtLoginSettings(LoginItem &item, QObject *parent)
    : LaunchAtLoginSettings(readStatusOf(item), applyEnabledOf(item), parent)
{
}

LaunchAtLoginSettings::LaunchAtLoginSettings(ReadStatus readStatus, ApplyEnabled applyEnabled, QObject *parent)
    : QObject(parent)
    , m_readStatus(std::move(readStatus))
    , m_applyEnabled(std::move(applyEnabled))
{
    m_status = m_readStatus();
}

void LaunchAtLoginSettings::setEnabled(bool enabled)
{
    setErrorMessage(QString());
    if ((m_readStatus() == LoginItemStatus::enabled) != enabled) {
        try {
            m_applyEnabled(enabled);
        } catch (const std::exception &error) {
            setErrorMessage(UserFacingErrorCatalog::settings(UserFacingErrorCatalog::SettingsFailure::launchAtLoginChange));
            qCCritical(logCategory("Settings"), "Failed to update launch at login: %s", error.what());
        }
    }
    // Whatever happened, show what the system really holds now.
    refresh();
}

void LaunchAtLoginSettings::refresh()
{
    const LoginItemStatus status = m_readStatus();
    if (status == m_status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}

void LaunchAtLoginSettings::setErrorMessage(const QString &message)
{
    if (message == m_errorMessage)
        return;
    m_errorMessage = message;
    Q_EMIT errorMessageChanged();
}

} // namespace qorvel
