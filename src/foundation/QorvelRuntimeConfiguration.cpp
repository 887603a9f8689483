#include "foundation/QorvelRuntimeConfiguration.h"

#include "core/Preferences.h"

namespace qorvel {

namespace {

const QString kProductionChannel = QStringLiteral("production");
const QString kTestChannel = QStringLiteral("test");
const QString kVPSChannel = QStringLiteral("vps");
const QString kSupabaseBackend = QStringLiteral("supabase");

std::optional<QUrl> withPathOnly(const QUrl &url, const QString &path)
{
    if (!url.isValid())
        return std::nullopt;
    QUrl result = url;
    result.setPath(path);
    result.setQuery(QString());
    result.setFragment(QString());
    if (!result.isValid())
        return std::nullopt;
    return result;
}

} // namespace

QString QorvelRuntimeConfiguration::productionBundleIdentifier()
{
    return QStringLiteral(QORVEL_PRODUCTION_BUNDLE_ID);
}

QStringList QorvelRuntimeConfiguration::paymentOriginAllowList()
{
    return QStringLiteral(QORVEL_PAYMENT_ORIGIN_HOSTS).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

bool QorvelRuntimeConfiguration::isVPSBuild() const
{
    return buildChannel == kVPSChannel || bundleIdentifier == productionBundleIdentifier() + QStringLiteral(".vps");
}

bool QorvelRuntimeConfiguration::isTestBuild() const
{
    return isVPSBuild() || buildChannel == kTestChannel
        || bundleIdentifier == productionBundleIdentifier() + QStringLiteral(".test");
}

bool QorvelRuntimeConfiguration::usesVPSPrototypeAuth() const
{
    return isVPSBuild() && vpsAuthBackend != kSupabaseBackend;
}

bool QorvelRuntimeConfiguration::usesProactiveSessionRefresh() const
{
    return isVPSBuild() || proactiveSessionRefreshEnabled;
}

QString QorvelRuntimeConfiguration::linkScheme() const
{
    return isVPSBuild() ? vpsLinkScheme() : productionLinkScheme();
}

QString QorvelRuntimeConfiguration::applicationSupportDirectoryName() const
{
    if (isVPSBuild())
        return QStringLiteral("QorvelVPS");
    if (isTestBuild())
        return QStringLiteral("Qorvel Test");
    return QStringLiteral("Qorvel");
}

QString QorvelRuntimeConfiguration::authSessionStorageKey() const
{
    if (isVPSBuild() && vpsAuthBackend == kSupabaseBackend)
        return Preferences::legacySelfHostedAuthSession.key;
    return Preferences::legacyAuthSession.key;
}

QString QorvelRuntimeConfiguration::diagnosticsQueueLabel() const
{
    return bundleIdentifier + QStringLiteral(".diagnostics");
}

QString QorvelRuntimeConfiguration::localHistoryKeychainService() const
{
    return bundleIdentifier + QStringLiteral(".local-history");
}

std::optional<QUrl> QorvelRuntimeConfiguration::paymentURL(const std::optional<QUrl> &correctionURL,
                                                           const std::optional<QString> &configuredOrigin,
                                                           const QString &path) const
{
    if (!isVPSBuild()) {
        if (!correctionURL)
            return std::nullopt;
        return withPathOnly(*correctionURL, path);
    }
    // The VPS build has no checkout unless its backend is "supabase".
    if (usesVPSPrototypeAuth())
        return std::nullopt;
    if (!configuredOrigin || configuredOrigin->isEmpty())
        return std::nullopt;
    const QUrl origin(*configuredOrigin, QUrl::StrictMode);
    if (!origin.isValid())
        return std::nullopt;
    if (origin.scheme() != QStringLiteral("https"))
        return std::nullopt;
    // An origin with a port passes only when an entry names exactly that host and port, or the host
    // with any port ("host:*"); the entries of the test environments name none, so any port is
    // refused there.
    const QString hostEntry =
        origin.port() == -1 ? origin.host() : origin.host() + QLatin1Char(':') + QString::number(origin.port());
    const QStringList allowList = paymentOriginAllowList();
    if (!allowList.contains(hostEntry) && !allowList.contains(origin.host() + QStringLiteral(":*")))
        return std::nullopt;
    if (!origin.userName().isEmpty() || !origin.password().isEmpty()
        || origin.authority(QUrl::FullyEncoded).contains(QLatin1Char('@')))
        return std::nullopt;
    if (origin.hasQuery() || origin.hasFragment())
        return std::nullopt;
    const QString originPath = origin.path(QUrl::FullyEncoded);
    if (!originPath.isEmpty() && originPath != QStringLiteral("/"))
        return std::nullopt;
    return withPathOnly(origin, path);
}

} // namespace qorvel
