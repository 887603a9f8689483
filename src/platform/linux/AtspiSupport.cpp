#include "platform/linux/AtspiSupport.h"

#include "core/Logging.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QList>

#include <algorithm>

namespace qorvel {

namespace {

// The fallback search for the focused object visits at most this many objects.
constexpr int kSearchNodeLimit = 400;
constexpr int kSearchTimeLimitMs = 1000;

} // namespace

std::optional<AXElement> searchFocusedObject(AtspiAccessible *app, AtspiCallClock &calls)
{
    QElapsedTimer timer;
    timer.start();
    const quint64 timeoutsBefore = calls.timedOut();
    int visited = 0;
    QList<AtspiAccessible *> stack;
    g_object_ref(app);
    stack.append(app);
    std::optional<AXElement> found;
    while (!stack.isEmpty()) {
        AtspiAccessible *node = stack.takeLast();
        const bool exhausted = found || ++visited > kSearchNodeLimit || timer.elapsed() > kSearchTimeLimitMs
            || calls.timedOut() != timeoutsBefore;
        if (exhausted) {
            g_object_unref(node);
            continue;
        }
        AtspiStateSet *states = calls.timed([&] { return atspi_accessible_get_state_set(node); });
        const bool focused = states && atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
        const bool showing = node == app || (states && atspi_state_set_contains(states, ATSPI_STATE_SHOWING));
        if (states)
            g_object_unref(states);
        if (focused) {
            found = wrapAccessible(node); // takes the reference
            continue;
        }
        if (showing) {
            GErrorHolder countError;
            const int count = calls.timed([&] { return atspi_accessible_get_child_count(node, countError.out()); },
                                          &countError);
            for (int i = std::min(count, kSearchNodeLimit) - 1; i >= 0 && !countError.failed(); --i) {
                GErrorHolder error;
                if (AtspiAccessible *child = calls.timed(
                        [&] { return atspi_accessible_get_child_at_index(node, i, error.out()); }, &error))
                    stack.append(child);
            }
        }
        g_object_unref(node);
    }
    return found;
}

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
