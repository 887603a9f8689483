#include "accounts/QorvelEmailConfirmationLink.h"

namespace qorvel::QorvelEmailConfirmationLink {

bool isExpectedCallback(const QUrl &url, const QString &expectedScheme)
{
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return false;
    if (url.scheme().toLower() != expectedScheme || url.host().toLower() != QStringLiteral("email-confirmed"))
        return false;
    const QString path = url.path(QUrl::FullyDecoded);
    if (!path.isEmpty() && path != QStringLiteral("/"))
        return false;
    return url.userName().isEmpty() && url.password().isEmpty()
        && !url.authority(QUrl::FullyEncoded).contains(QLatin1Char('@'));
}

} // namespace qorvel::QorvelEmailConfirmationLink
