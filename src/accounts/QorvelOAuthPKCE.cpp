#include "accounts/QorvelOAuthPKCE.h"

#include "accounts/QorvelOAuthError.h"
#include "platform/SecureRandom.h"

#include <QCryptographicHash>
#include <QHash>
#include <QUrlQuery>

namespace qorvel {

namespace {

constexpr int randomByteCount = 32;
constexpr qsizetype maximumCodeLength = 2048;

QString randomBase64URLString(SecureRandom &random, int byteCount)
{
    const std::optional<QByteArray> bytes = random.bytes(byteCount);
    if (!bytes || bytes->size() != byteCount)
        throw QorvelOAuthError(QorvelOAuthError::Case::secureRandomUnavailable);
    return base64URLEncodedString(*bytes);
}

// Name-value pairs of a query text; a missing value is empty, the first of repeated names wins.
QHash<QString, QString> parameters(const QString &query)
{
    QHash<QString, QString> result;
    const auto items = QUrlQuery(query).queryItems(QUrl::FullyDecoded);
    for (const auto &[name, value] : items) {
        if (!result.contains(name))
            result.insert(name, value);
    }
    return result;
}

} // namespace

QString base64URLEncodedString(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QorvelOAuthPKCE QorvelOAuthPKCE::make(SecureRandom &random)
{
    const QString verifier = randomBase64URLString(random, randomByteCount);
    return {verifier, challenge(verifier)};
}

QString QorvelOAuthPKCE::challenge(const QString &verifier)
{
    return base64URLEncodedString(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

bool QorvelOAuthPKCE::isExpectedCallback(const QUrl &url, const QString &expectedScheme)
{
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return false;
    return url.scheme().toLower() == expectedScheme && url.host().toLower() == QStringLiteral("auth")
        && url.path(QUrl::FullyDecoded) == QStringLiteral("/callback");
}

QString QorvelOAuthPKCE::authorizationCode(const QUrl &url, const QString &expectedScheme) const
{
    if (!isExpectedCallback(url, expectedScheme))
        throw QorvelOAuthError(QorvelOAuthError::Case::invalidCallback);
    const QHash<QString, QString> query = parameters(url.query(QUrl::FullyEncoded));
    // The fragment is read with the query's rules; only an error is taken from it.
    const QHash<QString, QString> fragment = parameters(url.fragment(QUrl::FullyEncoded));
    if (!query.value(QStringLiteral("error")).isEmpty() || !fragment.value(QStringLiteral("error")).isEmpty())
        throw QorvelOAuthError(QorvelOAuthError::Case::providerRejected);
    const QString code = query.value(QStringLiteral("code"));
    if (code.isEmpty() || code.size() > maximumCodeLength)
        throw QorvelOAuthError(QorvelOAuthError::Case::invalidCallback);
    return code;
}

} // namespace qorvel
