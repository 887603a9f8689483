#include "model/QorvelDiagnosticDetails.h"

#include <QTextBoundaryFinder>

#include <cmath>

namespace qorvel {

qint64 QorvelDiagnosticDetails::milliseconds(double start, const UptimeClock &clock)
{
    return qint64(std::llround((clock.now() - start) * 1000.0));
}

QString QorvelDiagnosticDetails::lengthRange(const QString &text)
{
    qint64 characters = 0;
    // Only the range matters, so counting stops once the top range is certain.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (characters < 5000 && finder.toNextBoundary() != -1)
        ++characters;
    if (characters <= 199)
        return QStringLiteral("under_200");
    if (characters <= 999)
        return QStringLiteral("under_1000");
    if (characters <= 4999)
        return QStringLiteral("under_5000");
    return QStringLiteral("over_5000");
}

} // namespace qorvel
