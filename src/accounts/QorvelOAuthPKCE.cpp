#include "accounts/QorvelOAuthPKCE.h"

namespace qorvel {

bool QorvelOAuthPKCE::isExpectedCallback(const QUrl &url, const QString &expectedScheme)
{
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return false;
    return url.scheme().toLower() == expectedScheme && url.host().toLower() == QStringLiteral("auth")
        && url.path(QUrl::FullyDecoded) == QStringLiteral("/callback");
}

} // namespace qorvel
