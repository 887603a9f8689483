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

// The walk that looks for the focused object visits at most this many objects.
constexpr int kSearchNodeLimit = 400;
constexpr int kSearchTimeLimitMs = 1000;

// The application's own search for its focused object, where it offers one (LibreOffice, GTK,
// Chromium): it reaches a document's paragraphs, which the walk from the top seldom does within its
// bounds behind menus and toolbars.
std::optional<AXElement> collectionFocusedObject(AtspiAccessible *app, AtspiCallClock &calls)
{
    AtspiCollection *collection = atspi_accessible_get_collection_iface(app);
    if (!collection)
        return std::nullopt;
    AtspiStateSet *focused = atspi_state_set_new(nullptr);
    atspi_state_set_add(focused, ATSPI_STATE_FOCUSED);
    AtspiMatchRule *rule =
        atspi_match_rule_new(focused, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_NONE, nullptr,
                             ATSPI_Collection_MATCH_NONE, nullptr, ATSPI_Collection_MATCH_NONE, FALSE);
    GErrorHolder error;
    GArray *matches = calls.timed(
        [&] {
            return atspi_collection_get_matches(collection, rule, ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE,
                                                error.out());
        },
        &error);
    std::optional<AXElement> found;
    for (guint i = 0; matches && i < matches->len; ++i) {
        AtspiAccessible *match = g_array_index(matches, AtspiAccessible *, i);
        if (!found && match)
            found = wrapAccessible(match); // takes the reference
        else if (match)
            g_object_unref(match);
    }
    if (matches)
        g_array_free(matches, TRUE);
    g_object_unref(rule);
    g_object_unref(focused);
    g_object_unref(collection);
    return found;
}

} // namespace

std::optional<AXElement> searchFocusedObject(AtspiAccessible *app, AtspiCallClock &calls)
{
    if (auto found = collectionFocusedObject(app, calls))
        return found;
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
