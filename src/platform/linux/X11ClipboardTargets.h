#pragma once

#include "platform/Pasteboard.h"
#include "platform/linux/X11ClipboardSelection.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace qorvel::X11ClipboardTargets {

// Names Qt lists among the formats of a foreign clipboard that are not data of the item: the X
// selection meta-targets, and Qt's own alias for whatever image type the owner offers. Offering
// them again after a restore would advertise targets we cannot serve as the owner did.
bool isMetaType(const QString &type);
// The MIME type a request for `target` fetches: X's text targets are our text under other names.
QString mimeTypeOf(const QByteArray &target);
// The types of `values`, in their order.
QStringList namesOf(const PasteboardValues &values);
// The data types of an owner's TARGETS answer.
QStringList typeNames(const QList<QByteArray> &targets);
// The text of a text target's data.
QString decodedText(const char *target, QByteArray bytes);
// MIME types as X targets, as Qt's clipboard would offer them: UTF-8 text also as UTF8_STRING.
void ownTargets(const PasteboardValues &values, QList<QByteArray> &order, QList<X11ClipboardSelection::Target> &targets);

} // namespace qorvel::X11ClipboardTargets
