#include "server/signin/AuthorizationCodes.h"

#include "server/support/Crypto.h"

#include <QRegularExpression>

namespace qorvel::server {

namespace {

QString s256(const QString &verifier)
{
    return QString::fromLatin1(Crypto::base64Url(QByteArray::fromHex(Crypto::sha256Hex(verifier.toUtf8()).toLatin1())));
}

} // namespace

AuthorizationCodes::AuthorizationCodes(std::function<qint64()> now) : m_now(now), m_grants(now) {}

bool AuthorizationCodes::isToken(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_-]{43,128}$"));
    return form.match(text).hasMatch();
}

QString AuthorizationCodes::issue(Grant grant)
{
    const QString code = Crypto::randomToken();
    if (code.isEmpty())
        return {};
    grant.expiresAt = m_now() + CodeLifetime;
    m_grants.insert(Crypto::sha256Hex(code.toUtf8()), grant);
    return code;
}

std::optional<AuthorizationCodes::Grant> AuthorizationCodes::redeem(const QString &code, const QString &verifier,
                                                                    Purpose purpose)
{
    if (code.isEmpty() || !isToken(verifier))
        return std::nullopt;
    const std::optional<Grant> grant = m_grants.take(Crypto::sha256Hex(code.toUtf8()));
    if (!grant || grant->purpose != purpose
        || !Crypto::constantTimeEquals(s256(verifier).toLatin1(), grant->challenge.toLatin1()))
        return std::nullopt;
    return grant;
}

} // namespace qorvel::server
