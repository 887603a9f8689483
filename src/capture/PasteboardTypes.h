#pragma once

#include "model/ClipboardLoss.h"

#include <QString>
#include <QStringList>

namespace qorvel::PasteboardTypes {

inline QString plainText() { return QStringLiteral("text/plain"); }
inline QString plainTextUtf8() { return QStringLiteral("text/plain;charset=utf-8"); }
// Rich text a field may offer beside its plain text, and that a paste offers back.
inline QString html() { return QStringLiteral("text/html"); }
inline QString rtf() { return QStringLiteral("text/rtf"); }
// The types plain text comes under: MIME's, and X's own text targets.
inline bool isPlainText(const QString &type) { return ClipboardTypes::isPlainText(type); }
inline bool isImage(const QString &type) { return ClipboardTypes::isImage(type); }
// Our private type: marks the paste item (with its marker) and the sentinel put up before a Copy.
inline QString transientMarker() { return QStringLiteral("application/x-qorvel-transient"); }
// KDE's and GNOME's clipboard histories skip items that carry this hint with the value "secret".
inline QString passwordManagerHint() { return QStringLiteral("x-kde-passwordManagerHint"); }

} // namespace qorvel::PasteboardTypes
