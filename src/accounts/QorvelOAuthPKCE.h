#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace qorvel {

class SecureRandom;

// Browser sign-in of production and test builds (PKCE, RFC 7636 with S256).
struct QorvelOAuthPKCE {
    QString codeVerifier;  // 43 characters
    QString codeChallenge; // 43 characters

    // A fresh pair; throws QorvelOAuthError(secureRandomUnavailable).
    static QorvelOAuthPKCE make(SecureRandom &random);
    static QString challenge(const QString &verifier);

    // Scheme and host compared in lower case ("<expectedScheme>://auth"), path exactly "/callback";
    // query and fragment are allowed.
    static bool isExpectedCallback(const QUrl &url, const QString &expectedScheme);

    // The "code" of the callback's query (at most 2048 characters). Throws QorvelOAuthError:
    // providerRejected when the query or the fragment carries a non-empty "error", else
    // invalidCallback for anything unusable.
    QString authorizationCode(const QUrl &url, const QString &expectedScheme) const;
};

// base64 without line breaks, "+" -> "-", "/" -> "_", no "=".
QString base64URLEncodedString(const QByteArray &bytes);

} // namespace qorvel
