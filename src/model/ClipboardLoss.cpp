#include "model/ClipboardLoss.h"

#include <algorithm>

namespace qorvel {

bool ClipboardTypes::isPlainText(const QString &type)
{
    static const QStringList textTargets{QStringLiteral("UTF8_STRING"), QStringLiteral("STRING"), QStringLiteral("TEXT"),
                                         QStringLiteral("COMPOUND_TEXT")};
    return type.startsWith(QLatin1String("text/plain")) || textTargets.contains(type);
}

bool ClipboardTypes::isImage(const QString &type) { return type.startsWith(QLatin1String("image/")); }

bool ClipboardTypes::isFormattedText(const QString &type)
{
    return type == QLatin1String("text/html") || type == QLatin1String("text/rtf") || type == QLatin1String("application/rtf");
}

QString ClipboardTypes::formName(const QString &type)
{
    if (isPlainText(type))
        return QStringLiteral("plain text");
    if (type == QLatin1String("text/html"))
        return QStringLiteral("HTML");
    if (isFormattedText(type))
        return QStringLiteral("RTF");
    if (!isImage(type))
        return type;
    QString format = type.mid(6).toLower();
    // GTK offers a bitmap as image/bmp, image/x-bmp and image/x-MS-bmp, an icon under five names.
    if (format.endsWith(QLatin1String("bmp")) || format == QLatin1String("x-win-bitmap"))
        return QStringLiteral("BMP");
    if (format.contains(QLatin1String("ico")))
        return QStringLiteral("ICO");
    if (format.startsWith(QLatin1String("x-")))
        format = format.mid(2);
    if (format.startsWith(QLatin1String("svg")))
        return QStringLiteral("SVG");
    return format.toUpper();
}

QStringList ClipboardForms::lostNames() const
{
    QStringList keptNames;
    for (const QString &type : kept)
        keptNames.append(ClipboardTypes::formName(type));
    QStringList names;
    for (const QString &type : lost) {
        const QString name = ClipboardTypes::formName(type);
        const QString named = keptNames.contains(name) ? type : name;
        if (!names.contains(named))
            names.append(named);
    }
    return names;
}

} // namespace qorvel
