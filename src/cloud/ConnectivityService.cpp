#include "cloud/ConnectivityService.h"

#include "platform/Reachability.h"

namespace qorvel {

ConnectivityService::ConnectivityService(Reachability &reachability, QObject *parent) : QObject(parent)
{
    // Each report is applied on a later turn of the event loop, and dropped when the service is gone
    // by then.
    connect(&reachability, &Reachability::pathUpdated, this, [this](bool satisfied) {
        QMetaObject::invokeMethod(
            this,
            [this, satisfied] {
                m_isOnline = satisfied;
                Q_EMIT isOnlineChanged(m_isOnline);
            },
            Qt::QueuedConnection);
    });
    reachability.start();
}

} // namespace qorvel
