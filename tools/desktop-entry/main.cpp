// Writes Qorvel's desktop entry for one executable: the template's Exec placeholder becomes the
// program's path, quoted only where the desktop entry rules require it. xdg-open, outside a desktop
// it knows, reads the Exec line itself and takes any quote for part of the command.
//   qorvel-desktop-entry TEMPLATE PROGRAM OUTPUT
#include "platform/linux/XdgAutostartLoginItem.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 4) {
        std::fprintf(stderr, "usage: qorvel-desktop-entry TEMPLATE PROGRAM OUTPUT\n");
        return 2;
    }
    QFile input(arguments.at(1));
    if (!input.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "qorvel-desktop-entry: cannot read %s\n", qPrintable(arguments.at(1)));
        return 1;
    }
    QByteArray entry = input.readAll();
    const QByteArray placeholder = QByteArrayLiteral("@QORVEL_DESKTOP_EXEC@");
    if (!entry.contains(placeholder)) {
        std::fprintf(stderr, "qorvel-desktop-entry: %s has no Exec placeholder\n", qPrintable(arguments.at(1)));
        return 1;
    }
    entry.replace(placeholder, qorvel::XdgAutostartLoginItem::execValue(arguments.at(2)).toUtf8());
    QSaveFile output(arguments.at(3));
    if (!output.open(QIODevice::WriteOnly) || output.write(entry) != entry.size() || !output.commit()) {
        std::fprintf(stderr, "qorvel-desktop-entry: cannot write %s\n", qPrintable(arguments.at(3)));
        return 1;
    }
    return 0;
}
