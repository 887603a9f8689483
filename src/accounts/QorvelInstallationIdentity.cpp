#include "accounts/QorvelInstallationIdentity.h"

#include "core/Preferences.h"

#include <QRegularExpression>
#include <QUuid>

namespace qorvel::QorvelInstallationIdentity {

QString value(UserDefaults &defaults)
{
    static const QRegularExpression uuid(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}")));
    if (const auto stored = Preferences::installationID.stored(defaults); stored && uuid.match(*stored).hasMatch()) {
        const QString canonical = stored->toUpper();
        const QChar variant = canonical.at(19);
        if (canonical.at(14) == QLatin1Char('4')
            && (variant == QLatin1Char('8') || variant == QLatin1Char('9') || variant == QLatin1Char('A')
                || variant == QLatin1Char('B')))
            return canonical.toLower();
    }
    const QString created = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    Preferences::installationID.write(defaults, created);
    return created;
}

} // namespace qorvel::QorvelInstallationIdentity
