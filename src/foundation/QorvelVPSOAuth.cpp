#include "foundation/QorvelVPSOAuth.h"

#include "core/MainBundle.h"

namespace qorvel::QorvelVPSOAuth {

std::optional<QUrl> configuredURL(const QString &key)
{
    const auto text = MainBundle::shared().string(key);
    if (!text || text->isEmpty())
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QStringLiteral("https") || url.host().isEmpty())
        return std::nullopt;
    if (!url.userName().isEmpty() || !url.password().isEmpty()
        || url.authority(QUrl::FullyEncoded).contains(QLatin1Char('@')))
        return std::nullopt;
    if (url.hasQuery() || url.hasFragment())
        return std::nullopt;
    return url;
}

} // namespace qorvel::QorvelVPSOAuth
