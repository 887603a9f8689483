#include "accounts/QorvelVPSOAuthCallback.h"

namespace qorvel::QorvelVPSOAuth {

std::optional<QUrl> issuer()
{
    return configuredURL(QStringLiteral("QorvelVPSAuthIssuer"));
}

bool isExpectedCallback(const QUrl &url)
{
    // QUrl keeps scheme and host in lower case, so a capitalised one reads as its lower-case form.
    if (!url.isValid() || url.scheme() != QStringLiteral("qorvelvps") || url.host() != QStringLiteral("auth"))
        return false;
    if (url.path(QUrl::FullyDecoded) != QStringLiteral("/callback"))
        return false;
    if (!url.userName().isEmpty() || !url.password().isEmpty()
        || url.authority(QUrl::FullyEncoded).contains(QLatin1Char('@')))
        return false;
    return url.port() == -1 && !url.hasFragment();
}

} // namespace qorvel::QorvelVPSOAuth
