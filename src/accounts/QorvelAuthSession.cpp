#include "accounts/QorvelAuthSession.h"

#include "accounts/AccessTokenSessionIdentity.h"
#include "accounts/JsonMemberReader.h"
#include "foundation/QorvelAppEnvironment.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace qorvel {

QByteArray QorvelAuthSession::toJson() const
{
    QJsonObject object{
        {QStringLiteral("accessToken"), accessToken},
        {QStringLiteral("userId"), userId},
        {QStringLiteral("userEmail"), userEmail},
    };
    if (refreshToken)
        object.insert(QStringLiteral("refreshToken"), *refreshToken);
    if (expiresAt)
        object.insert(QStringLiteral("expiresAt"), *expiresAt);
    if (signInProvider)
        object.insert(QStringLiteral("signInProvider"), *signInProvider);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<QorvelAuthSession> QorvelAuthSession::fromJson(const QByteArray &json)
{
    const auto object = detail::jsonObject(json);
    if (!object)
        return std::nullopt;
    detail::JsonMemberReader reader(*object);
    QorvelAuthSession session;
    session.accessToken = reader.requiredString(QStringLiteral("accessToken"));
    session.refreshToken = reader.string(QStringLiteral("refreshToken"));
    session.expiresAt = reader.number(QStringLiteral("expiresAt"));
    session.userId = reader.requiredString(QStringLiteral("userId"));
    session.userEmail = reader.requiredString(QStringLiteral("userEmail"));
    session.signInProvider = reader.string(QStringLiteral("signInProvider"));
    if (!reader.ok())
        return std::nullopt;
    return session;
}

bool QorvelAuthSession::shouldRefresh(double nowSeconds) const
{
    return expiresAt && nowSeconds > *expiresAt - refreshLeewaySeconds;
}

std::optional<QString> QorvelAuthSession::sessionID() const
{
    return sessionID(QorvelAppEnvironment::current());
}

std::optional<QString> QorvelAuthSession::sessionID(const QorvelRuntimeConfiguration &configuration) const
{
    return AccessTokenSessionIdentity::sessionID(accessToken, configuration);
}

std::optional<QString> QorvelAuthSession::correctionResumeScope() const
{
    return correctionResumeScope(QorvelAppEnvironment::current());
}

std::optional<QString> QorvelAuthSession::correctionResumeScope(const QorvelRuntimeConfiguration &configuration) const
{
    const auto session = sessionID(configuration);
    if (!session)
        return std::nullopt;
    return userId + QLatin1Char(':') + *session;
}

} // namespace qorvel
