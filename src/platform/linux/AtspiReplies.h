#pragma once

#include <QByteArray>

#include <dbus/dbus.h>

#include <optional>
#include <utility>

namespace qorvel::AtspiReplies {

// An object on the accessibility bus: its application's bus name and its path.
using ObjectRef = std::pair<QByteArray, QByteArray>;

// What the accessibility bus answers, read from its replies; absent for a reply of another shape.
std::optional<quint32> uint32Of(DBusMessage *reply);
// Bits of AtspiStateType, in two words.
std::optional<quint64> statesOf(DBusMessage *reply);
// An object reference, (so), at the iterator.
std::optional<ObjectRef> referenceAt(DBusMessageIter *iter);
// An object reference, (so), as the reply's value or inside its variant (a property's value).
std::optional<ObjectRef> referenceOf(DBusMessage *reply, bool inVariant);

} // namespace qorvel::AtspiReplies
