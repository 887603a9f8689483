#include "platform/linux/AtspiSupport.h"

#include "core/Logging.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>

namespace qorvel {

AXElement wrapAccessible(AtspiAccessible *accessible)
{
    if (!accessible)
        return {};
    return AXElement(std::shared_ptr<const void>(accessible, [](const void *p) {
        g_object_unref(const_cast<gpointer>(p));
    }));
}

bool accessibilitySwitchIsOn(int timeoutMs)
{
    // A plain property call: a QDBusInterface would introspect the bus launcher first, and the
    // description Qt builds from that answer is never freed.
    // Without a session bus the call fails, and the switch reads as off.
    QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled");
    const QDBusReply<QDBusVariant> enabled = QDBusConnection::sessionBus().call(get, QDBus::Block, timeoutMs);
    if (enabled.isValid() && enabled.value().variant().toBool())
        return true;
    qCInfo(logCategory("TextInputInspection"))
        << "Renderer accessibility not requested: the session's accessibility is off";
    return false;
}

} // namespace qorvel
