#include "platform/linux/AtspiFactBatch.h"

#include "platform/linux/AtspiReplies.h"

#include <cstring>

namespace qorvel {

namespace {

const char *const kAccessible = "org.a11y.atspi.Accessible";
const char *const kText = "org.a11y.atspi.Text";
const char *const kInterfacePrefix = "org.a11y.atspi.";

DBusMessage *call(const AtspiFactBatch::ObjectRef &object, const char *interface, const char *method)
{
    return dbus_message_new_method_call(object.first.constData(), object.second.constData(), interface, method);
}

bool readUint32(DBusMessage *reply, quint32 &value)
{
    dbus_uint32_t v = 0;
    if (!dbus_message_get_args(reply, nullptr, DBUS_TYPE_UINT32, &v, DBUS_TYPE_INVALID))
        return false;
    value = v;
    return true;
}

bool readInt32(DBusMessage *reply, int &value)
{
    dbus_int32_t v = 0;
    if (!dbus_message_get_args(reply, nullptr, DBUS_TYPE_INT32, &v, DBUS_TYPE_INVALID))
        return false;
    value = v;
    return true;
}

std::optional<quint32> readRole(DBusMessage *reply)
{
    quint32 value = 0;
    return readUint32(reply, value) ? std::optional(value) : std::nullopt;
}

std::optional<QSet<QString>> readInterfaces(DBusMessage *reply)
{
    DBusMessageIter iter, array;
    if (!dbus_message_iter_init(reply, &iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_ARRAY
        || dbus_message_iter_get_element_type(&iter) != DBUS_TYPE_STRING)
        return std::nullopt;
    dbus_message_iter_recurse(&iter, &array);
    QSet<QString> names;
    const size_t prefix = std::strlen(kInterfacePrefix);
    while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRING) {
        const char *name = nullptr;
        dbus_message_iter_get_basic(&array, &name);
        if (name && std::strncmp(name, kInterfacePrefix, prefix) == 0)
            names.insert(QString::fromUtf8(name + prefix));
        dbus_message_iter_next(&array);
    }
    return names;
}

std::optional<quint64> readStates(DBusMessage *reply) { return AtspiReplies::statesOf(reply); }

// A property's variant holding (so): bus name and path.
std::optional<AtspiFactBatch::ObjectRef> readParent(DBusMessage *reply)
{
    return AtspiReplies::referenceOf(reply, true);
}

} // namespace

AtspiFactBatch::AtspiFactBatch(DBusConnection *bus, int timeoutMs) : m_bus(bus), m_timeoutMs(timeoutMs) {}

AtspiFactBatch::~AtspiFactBatch() { clear(); }

DBusPendingCall *AtspiFactBatch::send(DBusMessage *message)
{
    if (!message)
        return nullptr;
    DBusPendingCall *pending = nullptr;
    if (!m_bus || !dbus_connection_send_with_reply(m_bus, message, &pending, m_timeoutMs))
        pending = nullptr;
    dbus_message_unref(message);
    return pending;
}

DBusMessage *AtspiFactBatch::take(DBusPendingCall *&pending)
{
    if (!pending)
        return nullptr;
    dbus_pending_call_block(pending);
    DBusMessage *reply = dbus_pending_call_steal_reply(pending);
    dbus_pending_call_unref(pending);
    pending = nullptr;
    if (reply && dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_ERROR) {
        if (const char *name = dbus_message_get_error_name(reply); name && std::strcmp(name, DBUS_ERROR_NO_REPLY) == 0)
            ++m_timedOut;
        dbus_message_unref(reply);
        return nullptr;
    }
    return reply;
}

void AtspiFactBatch::ask(const ObjectRef &object, bool withRole, bool withSelection)
{
    if (m_objects.contains(object) || object.first.isEmpty() || object.second.isEmpty())
        return;
    Pending &pending = m_objects[object];
    if (withRole) {
        pending.call[roleQ] = send(call(object, kAccessible, "GetRole"));
        pending.roleAsked = true;
    }
    pending.call[statesQ] = send(call(object, kAccessible, "GetState"));
    pending.call[interfacesQ] = send(call(object, kAccessible, "GetInterfaces"));
    if (DBusMessage *get = call(object, DBUS_INTERFACE_PROPERTIES, "Get")) {
        const char *property = "Parent";
        dbus_message_append_args(get, DBUS_TYPE_STRING, &kAccessible, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
        pending.call[parentQ] = send(get);
    }
    if (withSelection)
        askSelection(object, pending);
}

void AtspiFactBatch::askSelection(const ObjectRef &object, Pending &pending)
{
    // An object without text answers these with an error, in the same round trip.
    pending.selectionAsked = true;
    pending.call[selectionCountQ] = send(call(object, kText, "GetNSelections"));
    if (DBusMessage *first = call(object, kText, "GetSelection")) {
        const dbus_int32_t index = 0;
        dbus_message_append_args(first, DBUS_TYPE_INT32, &index, DBUS_TYPE_INVALID);
        pending.call[selectionQ] = send(first);
    }
}

void AtspiFactBatch::askProcess(const QByteArray &busName)
{
    if (busName.isEmpty() || m_processes.contains(busName) || m_processAnswers.contains(busName))
        return;
    DBusMessage *message = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS,
                                                        "GetConnectionUnixProcessID");
    if (!message)
        return;
    const char *name = busName.constData();
    dbus_message_append_args(message, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
    m_processes.insert(busName, send(message));
}

template<typename T>
std::optional<T> AtspiFactBatch::answer(QHash<ObjectRef, std::optional<T>> &answers, const ObjectRef &object,
                                        Question question, std::optional<T> (*read)(DBusMessage *))
{
    if (const auto known = answers.constFind(object); known != answers.constEnd())
        return *known;
    ask(object, true);
    std::optional<T> value;
    if (DBusMessage *reply = take(m_objects[object].call[question])) {
        value = read(reply);
        dbus_message_unref(reply);
    }
    answers.insert(object, value);
    return value;
}

std::optional<quint32> AtspiFactBatch::role(const ObjectRef &object)
{
    if (!m_roles.contains(object)) {
        ask(object, true);
        Pending &pending = m_objects[object];
        if (!pending.roleAsked) {
            pending.call[roleQ] = send(call(object, kAccessible, "GetRole"));
            pending.roleAsked = true;
        }
    }
    return answer<quint32>(m_roles, object, roleQ, readRole);
}

std::optional<quint64> AtspiFactBatch::states(const ObjectRef &object)
{
    return answer<quint64>(m_states, object, statesQ, readStates);
}

std::optional<QSet<QString>> AtspiFactBatch::interfaces(const ObjectRef &object)
{
    return answer<QSet<QString>>(m_interfaces, object, interfacesQ, readInterfaces);
}

std::optional<AtspiFactBatch::ObjectRef> AtspiFactBatch::parent(const ObjectRef &object)
{
    return answer<ObjectRef>(m_parents, object, parentQ, readParent);
}

std::optional<AtspiFactBatch::Selection> AtspiFactBatch::selection(const ObjectRef &object)
{
    if (const auto known = m_selections.constFind(object); known != m_selections.constEnd())
        return *known;
    ask(object, true);
    Pending &pending = m_objects[object];
    if (!pending.selectionAsked)
        askSelection(object, pending);
    std::optional<Selection> selection;
    if (DBusMessage *reply = take(pending.call[selectionCountQ])) {
        int count = 0;
        if (readInt32(reply, count)) {
            selection = Selection{count, 0, 0};
            if (count > 0) {
                DBusMessage *first = take(pending.call[selectionQ]);
                dbus_int32_t start = 0, end = 0;
                if (first && dbus_message_get_args(first, nullptr, DBUS_TYPE_INT32, &start, DBUS_TYPE_INT32, &end,
                                                   DBUS_TYPE_INVALID)) {
                    selection->start = start;
                    selection->end = end;
                } else {
                    selection.reset();
                }
                if (first)
                    dbus_message_unref(first);
            }
        }
        dbus_message_unref(reply);
    }
    m_selections.insert(object, selection);
    return selection;
}

std::optional<qint32> AtspiFactBatch::process(const QByteArray &busName)
{
    if (const auto known = m_processAnswers.constFind(busName); known != m_processAnswers.constEnd())
        return *known;
    askProcess(busName);
    std::optional<qint32> pid;
    if (DBusMessage *reply = take(m_processes[busName])) {
        quint32 value = 0;
        if (readUint32(reply, value) && value > 0)
            pid = qint32(value);
        dbus_message_unref(reply);
    }
    m_processes.remove(busName);
    m_processAnswers.insert(busName, pid);
    return pid;
}

void AtspiFactBatch::clear()
{
    auto drop = [](DBusPendingCall *&pending) {
        if (!pending)
            return;
        dbus_pending_call_cancel(pending);
        dbus_pending_call_unref(pending);
        pending = nullptr;
    };
    for (Pending &pending : m_objects) {
        for (DBusPendingCall *&call : pending.call)
            drop(call);
    }
    for (DBusPendingCall *&call : m_processes)
        drop(call);
    m_objects.clear();
    m_processes.clear();
    m_roles.clear();
    m_states.clear();
    m_interfaces.clear();
    m_parents.clear();
    m_selections.clear();
    m_processAnswers.clear();
}

} // namespace qorvel
