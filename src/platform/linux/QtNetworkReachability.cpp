#include "platform/linux/QtNetworkReachability.h"
#include "platform/linux/LinuxAdapters.h"

#include "core/Logging.h"

#include <QNetworkInformation>
#include <QTimer>

namespace qorvel {

namespace {
void report(QtNetworkReachability *self, QNetworkInformation::Reachability reachability)
{
    if (reachability == QNetworkInformation::Reachability::Unknown)
        return;
    Q_EMIT self->pathUpdated(reachability == QNetworkInformation::Reachability::Online);
}
} // namespace

bool QtNetworkReachability::start()
{
    if (m_started)
        return QNetworkInformation::instance() != nullptr;
    m_started = true;
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        qCInfo(logCategory("Connectivity")) << "No network information backend; treating the network as reachable";
        return false;
    }
    QNetworkInformation *information = QNetworkInformation::instance();
    connect(information, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) { report(this, reachability); });
    // Like a path monitor, report the current path once after starting.
    QTimer::singleShot(0, this, [this] {
        if (QNetworkInformation *information = QNetworkInformation::instance())
            report(this, information->reachability());
    });
    return true;
}

std::unique_ptr<Reachability> makeQtNetworkReachability()
{
    return std::make_unique<QtNetworkReachability>();
}

} // namespace qorvel
