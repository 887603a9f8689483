#include "capture/PasteboardTextCandidate.h"

namespace qorvel::PasteboardTextCandidate {

QSet<QString> rejectedTypeNames()
{
    return {QStringLiteral("text/uri-list"), QStringLiteral("x-special/gnome-copied-files"),
            QStringLiteral("application/x-kde-cutselection")};
}

bool isRejected(const QStringList &types)
{
    const QSet<QString> rejected = rejectedTypeNames();
    for (const QString &type : types)
        if (rejected.contains(type))
            return true;
    return false;
}

} // namespace qorvel::PasteboardTextCandidate
