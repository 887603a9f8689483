#pragma once

#include <QString>
#include <QUrl>

namespace qorvel {

// Browser sign-in of production and test builds (PKCE).
struct QorvelOAuthPKCE {
    // Scheme and host compared in lower case ("<expectedScheme>://auth"), path exactly "/callback";
    // query and fragment are allowed.
    static bool isExpectedCallback(const QUrl &url, const QString &expectedScheme);
};

} // namespace qorvel
