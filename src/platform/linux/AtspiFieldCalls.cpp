#include "platform/linux/AtspiFieldCalls.h"

#include "platform/linux/AtspiReplies.h"

#include <algorithm>

namespace qorvel::AtspiCalls {

DBusMessage *call(const AtspiObjectRef &object, const char *interface, const char *name)
{
    return AtspiBusCalls::method(object.first, object.second, interface, name);
}

DBusMessage *property(const AtspiObjectRef &object, const char *interface, const char *name)
{
    DBusMessage *get = AtspiBusCalls::method(object.first, object.second, DBUS_INTERFACE_PROPERTIES, "Get");
    if (get)
        dbus_message_append_args(get, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
    return get;
}

std::optional<AtspiObjectRef> reference(const AtspiBusReply &reply, bool inVariant)
{
    return AtspiReplies::referenceOf(reply.get(), inVariant);
}

std::optional<quint32> uint32Of(const AtspiBusReply &reply) { return AtspiReplies::uint32Of(reply.get()); }

std::optional<quint64> statesOf(const AtspiBusReply &reply) { return AtspiReplies::statesOf(reply.get()); }

bool has(quint64 states, AtspiStateType state) { return unsigned(state) < 64 && (states >> unsigned(state)) & 1u; }

std::optional<QList<AtspiObjectRef>> childrenOf(const AtspiBusReply &reply)
{
    DBusMessageIter iter, array;
    if (!reply || !dbus_message_iter_init(reply.get(), &iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_ARRAY)
        return std::nullopt;
    dbus_message_iter_recurse(&iter, &array);
    QList<AtspiObjectRef> children;
    while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRUCT) {
        if (const auto child = AtspiReplies::referenceAt(&array))
            children.append(*child);
        dbus_message_iter_next(&array);
    }
    return children;
}

QHash<QString, QString> attributesOf(const AtspiBusReply &reply)
{
    QHash<QString, QString> attributes;
    DBusMessageIter iter, array;
    if (!reply || !dbus_message_iter_init(reply.get(), &iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_ARRAY)
        return attributes;
    dbus_message_iter_recurse(&iter, &array);
    while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_DICT_ENTRY) {
        DBusMessageIter entry;
        dbus_message_iter_recurse(&array, &entry);
        const char *key = nullptr;
        const char *value = nullptr;
        if (dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_STRING) {
            dbus_message_iter_get_basic(&entry, &key);
            dbus_message_iter_next(&entry);
            if (dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_STRING)
                dbus_message_iter_get_basic(&entry, &value);
        }
        if (key && value)
            attributes.insert(QString::fromUtf8(key), QString::fromUtf8(value));
        dbus_message_iter_next(&array);
    }
    return attributes;
}

std::optional<QString> variantString(const AtspiBusReply &reply)
{
    DBusMessageIter iter, variant;
    if (!reply || !dbus_message_iter_init(reply.get(), &iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_VARIANT)
        return std::nullopt;
    dbus_message_iter_recurse(&iter, &variant);
    if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_STRING)
        return std::nullopt;
    const char *value = nullptr;
    dbus_message_iter_get_basic(&variant, &value);
    return QString::fromUtf8(value);
}

std::optional<qint32> variantInt(const AtspiBusReply &reply)
{
    DBusMessageIter iter, variant;
    if (!reply || !dbus_message_iter_init(reply.get(), &iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_VARIANT)
        return std::nullopt;
    dbus_message_iter_recurse(&iter, &variant);
    if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_INT32)
        return std::nullopt;
    dbus_int32_t value = 0;
    dbus_message_iter_get_basic(&variant, &value);
    return qint32(value);
}

std::optional<AXTextRange> rangeOf(const AtspiBusReply &reply)
{
    dbus_int32_t start = 0, end = 0;
    if (!reply || !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_INT32, &start, DBUS_TYPE_INT32, &end, DBUS_TYPE_INVALID))
        return std::nullopt;
    const qint64 from = std::min(start, end);
    return AXTextRange{from, std::max(start, end) - from};
}

std::optional<AXTextRange> attributeRunOf(const AtspiBusReply &reply, QHash<QString, QString> *attributes)
{
    DBusMessageIter iter;
    if (!reply || !dbus_message_iter_init(reply.get(), &iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_ARRAY)
        return std::nullopt;
    *attributes = attributesOf(reply);
    dbus_int32_t bounds[2] = {0, 0};
    for (dbus_int32_t &bound : bounds) {
        if (!dbus_message_iter_next(&iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_INT32)
            return std::nullopt;
        dbus_message_iter_get_basic(&iter, &bound);
    }
    if (bounds[0] < 0 || bounds[1] < bounds[0])
        return std::nullopt;
    return AXTextRange{bounds[0], bounds[1] - bounds[0]};
}

qint64 characters(const QString &text)
{
    qint64 count = 0;
    for (qsizetype at = 0; at < text.size(); ++count)
        at += text.at(at).isHighSurrogate() && at + 1 < text.size() ? 2 : 1;
    return count;
}

std::optional<AXTextRange> selectionAtCaret(const QString &text, AXTextRange reported, qint64 caret)
{
    const qint64 end = reported.location + reported.length;
    const bool astral = std::any_of(text.cbegin(), text.cend(), [](QChar ch) { return ch.isHighSurrogate(); });
    if (caret < 0 || caret == reported.location || caret == end || !astral)
        return reported;
    // Where an end counted so stands: as many characters in as its count was UTF-16 units, that is one
    // more per astral character among the first `offset` characters. (Firefox follows each such character
    // with a filler it counts, and reports its ends right.)
    const auto countedBack = [&text](qint64 offset) {
        qint64 astrals = 0;
        qint64 characters = 0;
        for (qsizetype at = 0; characters < offset && at < text.size(); ++characters) {
            const bool pair = text.at(at).isHighSurrogate() && at + 1 < text.size();
            at += pair ? 2 : 1;
            if (pair && (at >= text.size() || text.at(at) != QChar(0xFEFF)))
                ++astrals;
        }
        return offset + astrals;
    };
    const qint64 start = countedBack(reported.location);
    const qint64 counted = countedBack(end);
    if (caret == start || caret == counted)
        return AXTextRange{start, counted - start};
    if (reported.location == 0 && reported.length == 0)
        return std::nullopt;
    return reported;
}

} // namespace qorvel::AtspiCalls
