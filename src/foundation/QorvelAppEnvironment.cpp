#include "foundation/QorvelAppEnvironment.h"

#include "core/MainBundle.h"

#include <QStringList>

namespace qorvel::QorvelAppEnvironment {

QorvelRuntimeConfiguration current()
{
    const MainBundle &bundle = MainBundle::shared();
    QorvelRuntimeConfiguration configuration;
    configuration.bundleIdentifier =
        bundle.bundleIdentifier().value_or(QorvelRuntimeConfiguration::productionBundleIdentifier());
    configuration.buildChannel = bundle.string(QStringLiteral("QorvelBuildChannel")).value_or(QStringLiteral("production"));
    configuration.vpsAuthBackend = bundle.string(QStringLiteral("QorvelVPSAuthBackend")).value_or(QStringLiteral("keycloak"));
    configuration.proactiveSessionRefreshEnabled =
        bundle.boolean(QStringLiteral("QorvelProactiveSessionRefresh")).value_or(false);
    return configuration;
}

QString displayName()
{
    const MainBundle &bundle = MainBundle::shared();
    if (auto name = bundle.string(QStringLiteral("CFBundleDisplayName")))
        return *name;
    return bundle.string(QStringLiteral("CFBundleName")).value_or(QStringLiteral("Qorvel"));
}

QString versionText()
{
    const MainBundle &bundle = MainBundle::shared();
    return versionText(bundle.string(QStringLiteral("CFBundleShortVersionString")).value_or(QStringLiteral("1.0")),
                       bundle.string(QStringLiteral("CFBundleVersion")).value_or(QString()));
}

QString versionText(const QString &version, const QString &build)
{
    // A short version of at most two parts takes the build as its third; a full one stands alone.
    if (!build.isEmpty() && version.split(QLatin1Char('.'), Qt::SkipEmptyParts).size() <= 2)
        return QStringLiteral("Version ") + version + QLatin1Char('.') + build;
    return QStringLiteral("Version ") + version;
}

} // namespace qorvel::QorvelAppEnvironment
