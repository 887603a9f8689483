#include "platform/linux/AtspiDocumentCursor.h"

#include "platform/linux/AtspiBusCalls.h"

#include <QList>

#include <cstring>

namespace qorvel {

namespace {

// A document stands this far below the window that has the focus (panel, scroll pane, document).
constexpr int kDocumentDepth = 3;
constexpr int kDocumentSearchObjects = 32;
// A document shows the paragraphs on screen alone; a bound all the same.
constexpr int kParagraphLimit = 2000;

// What holds a document: a window's panes. Anything else that has the focus is the field itself.
bool holdsDocument(AtspiRole role)
{
    switch (role) {
    case ATSPI_ROLE_DOCUMENT_TEXT: case ATSPI_ROLE_PANEL: case ATSPI_ROLE_ROOT_PANE: case ATSPI_ROLE_SCROLL_PANE:
    case ATSPI_ROLE_VIEWPORT: case ATSPI_ROLE_FILLER:
        return true;
    default:
        return false;
    }
}

AtspiRole roleOf(AtspiAccessible *accessible, AtspiCallClock &calls)
{
    GErrorHolder error;
    const AtspiRole role = calls.timed([&] { return atspi_accessible_get_role(accessible, error.out()); }, &error);
    return error.failed() ? ATSPI_ROLE_INVALID : role;
}

// The document `focused` is, or holds a few levels down; a reference the caller drops.
AtspiAccessible *documentIn(AtspiAccessible *focused, AtspiCallClock &calls)
{
    QList<AtspiAccessible *> level{ATSPI_ACCESSIBLE(g_object_ref(focused))};
    AtspiAccessible *found = nullptr;
    int visited = 0;
    for (int depth = 0; depth <= kDocumentDepth && !level.isEmpty(); ++depth) {
        QList<AtspiAccessible *> next;
        for (AtspiAccessible *node : std::as_const(level)) {
            const bool bounded = found || ++visited > kDocumentSearchObjects;
            const AtspiRole role = bounded ? ATSPI_ROLE_INVALID : roleOf(node, calls);
            if (role == ATSPI_ROLE_DOCUMENT_TEXT) {
                found = node;
                continue;
            }
            if (holdsDocument(role) && depth < kDocumentDepth) {
                GErrorHolder countError;
                const int count = calls.timed([&] { return atspi_accessible_get_child_count(node, countError.out()); },
                                              &countError);
                for (int i = 0; i < std::min(count, kDocumentSearchObjects) && !countError.failed(); ++i) {
                    GErrorHolder error;
                    if (AtspiAccessible *child = calls.timed(
                            [&] { return atspi_accessible_get_child_at_index(node, i, error.out()); }, &error))
                        next.append(child);
                }
            }
            g_object_unref(node);
        }
        level = next;
    }
    for (AtspiAccessible *node : std::as_const(level))
        g_object_unref(node);
    return found;
}

// The document's editable paragraphs and headings, in its order (its tables' cells, a comment's own
// text too), asked of the document in one call; references the caller drops.
QList<AtspiAccessible *> paragraphsOf(AtspiAccessible *document, AtspiCallClock &calls)
{
    QList<AtspiAccessible *> paragraphs;
    AtspiCollection *collection = atspi_accessible_get_collection_iface(document);
    if (!collection)
        return paragraphs;
    AtspiStateSet *editable = atspi_state_set_new(nullptr);
    atspi_state_set_add(editable, ATSPI_STATE_EDITABLE);
    GArray *roles = g_array_new(FALSE, FALSE, sizeof(AtspiRole));
    for (AtspiRole role : {ATSPI_ROLE_PARAGRAPH, ATSPI_ROLE_HEADING})
        g_array_append_val(roles, role);
    AtspiMatchRule *rule = atspi_match_rule_new(editable, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_NONE,
                                                roles, ATSPI_Collection_MATCH_ANY, nullptr,
                                                ATSPI_Collection_MATCH_NONE, FALSE);
    GErrorHolder error;
    GArray *matches = calls.timed(
        [&] {
            return atspi_collection_get_matches(collection, rule, ATSPI_Collection_SORT_ORDER_CANONICAL, kParagraphLimit, TRUE,
                                                error.out());
        },
        &error);
    for (guint i = 0; matches && i < matches->len; ++i)
        if (AtspiAccessible *match = g_array_index(matches, AtspiAccessible *, i))
            paragraphs.append(match);
    if (matches)
        g_array_free(matches, TRUE);
    g_array_free(roles, TRUE);
    g_object_unref(rule);
    g_object_unref(editable);
    g_object_unref(collection);
    return paragraphs;
}

// The caret offset a property call answered, -1 where it did not; a call with no reply marks `silence`.
qint32 caretOffsetOf(DBusPendingCall *call, GErrorHolder &silence)
{
    if (!call)
        return -1;
    dbus_pending_call_block(call);
    DBusMessage *reply = dbus_pending_call_steal_reply(call);
    dbus_pending_call_unref(call);
    if (!reply)
        return -1;
    dbus_int32_t offset = -1;
    DBusMessageIter iter, variant;
    if (dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_ERROR) {
        const char *name = dbus_message_get_error_name(reply);
        if (name && std::strcmp(name, DBUS_ERROR_NO_REPLY) == 0 && !silence.failed())
            g_set_error_literal(silence.out(), g_quark_from_static_string("qorvel-atspi"), 0, name);
    } else if (dbus_message_iter_init(reply, &iter) && dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_VARIANT) {
        dbus_message_iter_recurse(&iter, &variant);
        if (dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_INT32)
            dbus_message_iter_get_basic(&variant, &offset);
    }
    dbus_message_unref(reply);
    return offset;
}

// Each object's caret offset (-1 where it shows none or did not answer), asked of its application all
// at once: one round trip for every paragraph of the document.
QList<qint32> caretOffsets(const QList<AtspiAccessible *> &objects, AtspiCallClock &calls, int timeoutMs)
{
    DBusConnection *bus = atspi_get_a11y_bus();
    QList<DBusPendingCall *> pending;
    for (AtspiAccessible *object : objects) {
        const AtspiObject *atspi = ATSPI_OBJECT(object);
        DBusMessage *get = atspi->app ? AtspiBusCalls::method(QByteArray(atspi->app->bus_name), QByteArray(atspi->path),
                                                              DBUS_INTERFACE_PROPERTIES, "Get")
                                      : nullptr;
        DBusPendingCall *call = nullptr;
        if (get) {
            const char *interface = "org.a11y.atspi.Text";
            const char *property = "CaretOffset";
            dbus_message_append_args(get, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
            if (!bus || !dbus_connection_send_with_reply(bus, get, &call, timeoutMs))
                call = nullptr;
            dbus_message_unref(get);
        }
        pending.append(call);
    }
    // A reply that did not come counts as a single call that ran out of its time would.
    QList<qint32> offsets;
    GErrorHolder silence;
    calls.timed(
        [&] {
            for (DBusPendingCall *call : pending)
                offsets.append(caretOffsetOf(call, silence));
            return 0;
        },
        &silence);
    return offsets;
}

// A comment's own text stands in a pane of its own, and tells a caret whether or not the cursor is there.
bool inComment(AtspiAccessible *paragraph, AtspiCallClock &calls)
{
    GErrorHolder error;
    AtspiAccessible *parent = calls.timed([&] { return atspi_accessible_get_parent(paragraph, error.out()); }, &error);
    if (!parent)
        return true;
    const bool pane = roleOf(parent, calls) == ATSPI_ROLE_PANEL;
    g_object_unref(parent);
    return pane;
}

} // namespace

std::optional<AXElement> documentCursorHolder(AtspiAccessible *focused, AtspiRole role, AtspiCallClock &calls,
                                             int timeoutMs)
{
    if (!focused || !holdsDocument(role))
        return std::nullopt;
    AtspiAccessible *document = documentIn(focused, calls);
    if (!document)
        return std::nullopt;
    const QList<AtspiAccessible *> paragraphs = paragraphsOf(document, calls);
    g_object_unref(document);
    const QList<qint32> offsets = caretOffsets(paragraphs, calls, timeoutMs);
    // Only one may tell a caret: where several do, which one holds the cursor cannot be told.
    QList<AtspiAccessible *> holders;
    for (qsizetype i = 0; i < paragraphs.size(); ++i) {
        AtspiAccessible *paragraph = paragraphs.at(i);
        if (offsets.value(i, -1) >= 0 && !inComment(paragraph, calls))
            holders.append(ATSPI_ACCESSIBLE(g_object_ref(paragraph)));
        g_object_unref(paragraph);
    }
    std::optional<AXElement> holder;
    if (holders.size() == 1)
        holder = wrapAccessible(holders.first()); // takes the reference
    else
        for (AtspiAccessible *paragraph : std::as_const(holders))
            g_object_unref(paragraph);
    return holder;
}

} // namespace qorvel
