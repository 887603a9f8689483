#include "accounts/QorvelVPSOAuthCallback.h"

#include "accounts/QorvelOAuthError.h"

namespace qorvel::QorvelVPSOAuth {

std::optional<QUrl> issuer()
{
    return configuredURL(QStringLiteral("QorvelVPSAuthIssuer"));
}

bool isExpectedCallback(const QUrl &url)
{
    // QUrl keeps scheme and host in lower case, so a capitalised one reads as its lower-case form.
    if (!url.isValid() || url.scheme() != QorvelRuntimeConfiguration::vpsLinkScheme()
        || url.host() != QStringLiteral("auth"))
        return false;
    if (url.path(QUrl::FullyDecoded) != QStringLiteral("/callback"))
        return false;
    if (!url.userName().isEmpty() || !url.password().isEmpty()
        || url.authority(QUrl::FullyEncoded).contains(QLatin1Char('@')))
        return false;
    return url.port() == -1 && !url.hasFragment();
}

} // namespace qorvel::QorvelVPSOAuth

namespace qorvel::QorvelVPSOAuth {

namespace {

constexpr qsizetype maximumCodeLength = 4096;

// The values of `name` among the query items, decoded; an item without "=" counts as one without value.
struct Item {
    QString value;
    bool hasValue = false;
};

QList<Item> items(const QUrl &url, const QString &name)
{
    QList<Item> found;
    const QString query = url.query(QUrl::FullyEncoded);
    for (const QString &pair : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        const QString key = QUrl::fromPercentEncoding(pair.left(equals < 0 ? pair.size() : equals).toUtf8());
        if (key != name)
            continue;
        if (equals < 0)
            found.append({QString(), false});
        else
            found.append({QUrl::fromPercentEncoding(pair.mid(equals + 1).toUtf8()), true});
    }
    return found;
}

bool hasExactlyOne(const QUrl &url, const QString &name, const QString &value)
{
    const QList<Item> found = items(url, name);
    return found.size() == 1 && found.first().hasValue && found.first().value == value;
}

} // namespace

QString authorizationCode(const QUrl &url, const QString &state)
{
    const auto invalid = [] { return QorvelOAuthError(QorvelOAuthError::Case::invalidCallback); };
    if (!isExpectedCallback(url) || state.isEmpty() || !url.hasQuery())
        throw invalid();
    if (!hasExactlyOne(url, QStringLiteral("state"), state))
        throw invalid();
    if (!items(url, QStringLiteral("error")).isEmpty())
        throw QorvelOAuthError(QorvelOAuthError::Case::providerRejected);
    const QList<Item> codes = items(url, QStringLiteral("code"));
    if (codes.size() != 1 || !codes.first().hasValue || codes.first().value.isEmpty()
        || codes.first().value.size() > maximumCodeLength)
        throw invalid();
    return codes.first().value;
}

bool acceptsAuthorizationURL(const QUrl &url, const QUrl &issuer, const QString &state, const QString &challenge)
{
    if (!url.isValid() || url.scheme() != QStringLiteral("https"))
        return false;
    if (url.host() != issuer.host() || url.port() != issuer.port())
        return false;
    if (url.path(QUrl::FullyDecoded) != issuer.path(QUrl::FullyDecoded) + authorizationPathSuffix)
        return false;
    if (!url.userName().isEmpty() || !url.password().isEmpty()
        || url.authority(QUrl::FullyEncoded).contains(QLatin1Char('@')) || url.hasFragment() || !url.hasQuery())
        return false;
    return hasExactlyOne(url, QStringLiteral("client_id"), clientID)
        && hasExactlyOne(url, QStringLiteral("redirect_uri"), redirectURI)
        && hasExactlyOne(url, QStringLiteral("response_type"), QStringLiteral("code"))
        && hasExactlyOne(url, QStringLiteral("state"), state)
        && hasExactlyOne(url, QStringLiteral("code_challenge"), challenge)
        && hasExactlyOne(url, QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
}

} // namespace qorvel::QorvelVPSOAuth
