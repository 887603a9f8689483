#include "foundation/QorvelServiceEndpoints.h"

#include "core/MainBundle.h"
#include "core/Preferences.h"
#include "foundation/QorvelAppEnvironment.h"
#include "foundation/QorvelVPSOAuth.h"

#include <QUrlQuery>

namespace qorvel::QorvelServiceEndpoints {

namespace {

const QString kVPSEndpointKey = QStringLiteral("QorvelVPSEndpoint");
const QString kVPSAuthEndpointKey = QStringLiteral("QorvelVPSAuthEndpoint");
const QString kVPSPaymentOriginKey = QStringLiteral("QorvelVPSPaymentOrigin");

} // namespace

QString productionEndpoint()
{
    return QStringLiteral(QORVEL_PRODUCTION_ENDPOINT);
}

QString endpoint()
{
    if (!QorvelAppEnvironment::current().isVPSBuild())
        return productionEndpoint();
    return MainBundle::shared().string(kVPSEndpointKey).value_or(QString());
}

void setEndpoint(const QString &, UserDefaults &defaults)
{
    if (!QorvelAppEnvironment::current().isVPSBuild())
        Preferences::cloudEndpoint.remove(defaults);
}

std::optional<QUrl> endpointURL()
{
    const QString text = endpoint();
    if (text.isEmpty())
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<QUrl> authURL()
{
    if (QorvelAppEnvironment::current().isVPSBuild())
        return QorvelVPSOAuth::configuredURL(kVPSAuthEndpointKey);
    auto url = endpointURL();
    if (!url)
        return std::nullopt;
    url->setPath(QStringLiteral("/api/auth"));
    url->setQuery(QString());
    url->setFragment(QString());
    if (!url->isValid())
        return std::nullopt;
    return url;
}

std::optional<QUrl> healthURL()
{
    auto url = endpointURL();
    if (!url)
        return std::nullopt;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("action"), QStringLiteral("health"));
    url->setQuery(query);
    url->setFragment(QString());
    if (!url->isValid())
        return std::nullopt;
    return url;
}

std::optional<QUrl> checkoutURL()
{
    return QorvelAppEnvironment::current().paymentURL(
        endpointURL(), MainBundle::shared().string(kVPSPaymentOriginKey), QStringLiteral("/api/checkout"));
}

QString clientVersion()
{
    const MainBundle &bundle = MainBundle::shared();
    const QString unknown = QStringLiteral("unknown");
    return bundle.string(QStringLiteral("CFBundleShortVersionString")).value_or(unknown) + QStringLiteral(" (")
        + bundle.string(QStringLiteral("CFBundleVersion")).value_or(unknown) + QLatin1Char(')');
}

bool isConfigured()
{
    return endpointURL().has_value();
}

void saveConfiguration(const QString &endpoint, UserDefaults &defaults)
{
    setEndpoint(endpoint, defaults);
    Preferences::cloudConfigured.write(defaults, endpointURL().has_value());
}

} // namespace qorvel::QorvelServiceEndpoints
