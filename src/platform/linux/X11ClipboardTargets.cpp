#include "platform/linux/X11ClipboardTargets.h"

namespace qorvel::X11ClipboardTargets {

bool isMetaType(const QString &type)
{
    static const QStringList meta = {QStringLiteral("TARGETS"),          QStringLiteral("MULTIPLE"),
                                     QStringLiteral("TIMESTAMP"),        QStringLiteral("SAVE_TARGETS"),
                                     QStringLiteral("DELETE"),           QStringLiteral("INSERT_SELECTION"),
                                     QStringLiteral("INSERT_PROPERTY"),  QStringLiteral("application/x-qt-image")};
    return meta.contains(type);
}

QString mimeTypeOf(const QByteArray &target)
{
    if (target == "UTF8_STRING")
        return QStringLiteral("text/plain;charset=utf-8");
    if (target == "STRING" || target == "TEXT" || target == "COMPOUND_TEXT")
        return QStringLiteral("text/plain");
    return QString::fromLatin1(target);
}

QStringList namesOf(const PasteboardValues &values)
{
    QStringList names;
    for (const auto &[type, bytes] : values)
        names.append(type);
    return names;
}

QStringList typeNames(const QList<QByteArray> &targets)
{
    QStringList result;
    for (const QByteArray &name : targets)
        if (!isMetaType(QString::fromLatin1(name)) && !result.contains(QString::fromLatin1(name)))
            result.append(QString::fromLatin1(name));
    return result;
}

QString decodedText(const char *target, QByteArray bytes)
{
    // Some programs end the text with the C string's terminator.
    if (bytes.endsWith('\0'))
        bytes.chop(1);
    return qstrcmp(target, "STRING") == 0 ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes);
}

void ownTargets(const PasteboardValues &values, QList<QByteArray> &order, QList<X11ClipboardSelection::Target> &targets)
{
    order = {QByteArrayLiteral("TARGETS")};
    for (const auto &[type, bytes] : values) {
        if (type == QLatin1String("text/plain;charset=utf-8")) {
            targets.append({QByteArrayLiteral("UTF8_STRING"), QByteArrayLiteral("UTF8_STRING"), 8, bytes});
            order.append(QByteArrayLiteral("UTF8_STRING"));
        }
        targets.append({type.toLatin1(), type.toLatin1(), 8, bytes});
        order.append(type.toLatin1());
    }
}

} // namespace qorvel::X11ClipboardTargets
