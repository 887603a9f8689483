#pragma once

#include "platform/Accessibility.h"
#include "platform/linux/AtspiBusCalls.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <utility>

#include <atspi/atspi-constants.h>
#include <dbus/dbus.h>

namespace qorvel {

// An object on the accessibility bus: its application's bus name and its path.
using AtspiObjectRef = std::pair<QByteArray, QByteArray>;

// The questions a field's reading asks of the objects of another application, and its answers read.
namespace AtspiCalls {

inline constexpr char kAccessible[] = "org.a11y.atspi.Accessible";
inline constexpr char kText[] = "org.a11y.atspi.Text";
inline constexpr char kHypertext[] = "org.a11y.atspi.Hypertext";
inline constexpr char kHyperlink[] = "org.a11y.atspi.Hyperlink";
// A parent reference that is no object.
inline const QByteArray kNullPath = QByteArrayLiteral("/org/a11y/atspi/null");

DBusMessage *call(const AtspiObjectRef &object, const char *interface, const char *name);
// The value of one of the object's properties.
DBusMessage *property(const AtspiObjectRef &object, const char *interface, const char *name);

// A call with int32 arguments. (Variadic rather than a braced list: GCC 12 cannot keep a braced
// list's array in a coroutine's frame.)
template<typename... Ints>
DBusMessage *withInts(DBusMessage *message, Ints... values)
{
    for (const dbus_int32_t value : std::array<dbus_int32_t, sizeof...(Ints)>{dbus_int32_t(values)...})
        if (message)
            dbus_message_append_args(message, DBUS_TYPE_INT32, &value, DBUS_TYPE_INVALID);
    return message;
}

template<typename... Messages>
QList<DBusMessage *> batch(Messages... messages)
{
    QList<DBusMessage *> list;
    (list.append(messages), ...);
    return list;
}

std::optional<AtspiObjectRef> reference(const AtspiBusReply &reply, bool inVariant);
std::optional<quint32> uint32Of(const AtspiBusReply &reply);
std::optional<quint64> statesOf(const AtspiBusReply &reply);
bool has(quint64 states, AtspiStateType state);
std::optional<QList<AtspiObjectRef>> childrenOf(const AtspiBusReply &reply);
QHash<QString, QString> attributesOf(const AtspiBusReply &reply);
std::optional<QString> variantString(const AtspiBusReply &reply);
std::optional<qint32> variantInt(const AtspiBusReply &reply);
// A range (two int32), as the text's offsets of its start and end in either order.
std::optional<AXTextRange> rangeOf(const AtspiBusReply &reply);
// A run of text attributes, (a{ss}ii): its range, and its attributes into `attributes`.
std::optional<AXTextRange> attributeRunOf(const AtspiBusReply &reply, QHash<QString, QString> *attributes);
// How many characters (not UTF-16 units) `text` holds.
qint64 characters(const QString &text);
// A selection `reported` of `text` in the characters the text is counted in elsewhere, judged by the
// caret, which stands at one of its ends: Chromium counts the ends of a selection it reports twice past
// an astral character (the characters before an end taken as UTF-16 units and counted again), and
// where that count falls inside an astral character, reports an empty range at 0. Absent where the
// reading cannot be told from that (no end of it agrees with the caret, counted back or not).
std::optional<AXTextRange> selectionAtCaret(const QString &text, AXTextRange reported, qint64 caret);

} // namespace AtspiCalls

} // namespace qorvel
