#include "accounts/QorvelAuthSession.h"

#include "accounts/AccessTokenSessionIdentity.h"
#include "foundation/QorvelAppEnvironment.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace qorvel {

namespace {

// A required string: present and a string.
std::optional<QString> requiredString(const QJsonObject &object, const QString &key, bool &ok)
{
    const QJsonValue value = object.value(key);
    if (!value.isString()) {
        ok = false;
        return std::nullopt;
    }
    return value.toString();
}

// An optional value: missing and null are absent; any other type than `type` fails the record.
QJsonValue optionalValue(const QJsonObject &object, const QString &key, QJsonValue::Type type, bool &ok)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return QJsonValue(QJsonValue::Undefined);
    if (value.type() != type)
        ok = false;
    return value;
}

} // namespace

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
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    bool ok = true;
    QorvelAuthSession session;
    session.accessToken = requiredString(object, QStringLiteral("accessToken"), ok).value_or(QString());
    session.userId = requiredString(object, QStringLiteral("userId"), ok).value_or(QString());
    session.userEmail = requiredString(object, QStringLiteral("userEmail"), ok).value_or(QString());
    const QJsonValue refresh = optionalValue(object, QStringLiteral("refreshToken"), QJsonValue::String, ok);
    const QJsonValue expires = optionalValue(object, QStringLiteral("expiresAt"), QJsonValue::Double, ok);
    const QJsonValue provider = optionalValue(object, QStringLiteral("signInProvider"), QJsonValue::String, ok);
    if (!ok)
        return std::nullopt;
    if (refresh.isString())
        session.refreshToken = refresh.toString();
    if (expires.isDouble())
        session.expiresAt = expires.toDouble();
    if (provider.isString())
        session.signInProvider = provider.toString();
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
