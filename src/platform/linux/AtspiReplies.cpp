#include "platform/linux/AtspiReplies.h"

namespace qorvel::AtspiReplies {

std::optional<ObjectRef> referenceAt(DBusMessageIter *iter)
{
    if (dbus_message_iter_get_arg_type(iter) != DBUS_TYPE_STRUCT)
        return std::nullopt;
    DBusMessageIter structure;
    dbus_message_iter_recurse(iter, &structure);
    const char *name = nullptr;
    const char *path = nullptr;
    if (dbus_message_iter_get_arg_type(&structure) == DBUS_TYPE_STRING) {
        dbus_message_iter_get_basic(&structure, &name);
        dbus_message_iter_next(&structure);
        if (dbus_message_iter_get_arg_type(&structure) == DBUS_TYPE_OBJECT_PATH)
            dbus_message_iter_get_basic(&structure, &path);
    }
    if (!name || !path)
        return std::nullopt;
    return ObjectRef{QByteArray(name), QByteArray(path)};
}

std::optional<quint32> uint32Of(DBusMessage *reply)
{
    dbus_uint32_t value = 0;
    if (!reply || !dbus_message_get_args(reply, nullptr, DBUS_TYPE_UINT32, &value, DBUS_TYPE_INVALID))
        return std::nullopt;
    return value;
}

std::optional<quint64> statesOf(DBusMessage *reply)
{
    DBusMessageIter iter, array;
    if (!reply || !dbus_message_iter_init(reply, &iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_ARRAY
        || dbus_message_iter_get_element_type(&iter) != DBUS_TYPE_UINT32)
        return std::nullopt;
    dbus_message_iter_recurse(&iter, &array);
    quint64 bits = 0;
    for (int word = 0; word < 2 && dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_UINT32; ++word) {
        dbus_uint32_t value = 0;
        dbus_message_iter_get_basic(&array, &value);
        bits |= quint64(value) << (32 * word);
        dbus_message_iter_next(&array);
    }
    return bits;
}

std::optional<ObjectRef> referenceOf(DBusMessage *reply, bool inVariant)
{
    DBusMessageIter iter;
    if (!reply || !dbus_message_iter_init(reply, &iter))
        return std::nullopt;
    if (!inVariant)
        return referenceAt(&iter);
    if (dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_VARIANT)
        return std::nullopt;
    DBusMessageIter variant;
    dbus_message_iter_recurse(&iter, &variant);
    return referenceAt(&variant);
}

} // namespace qorvel::AtspiReplies
