#include "accounts/AccessTokenSessionIdentity.h"

#include "accounts/QorvelVPSOAuthCallback.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace qorvel::AccessTokenSessionIdentity {

namespace {

std::optional<QJsonObject> payload(const QString &accessToken)
{
    const QStringList parts = accessToken.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() != 3)
        return std::nullopt;
    QString base64 = parts.at(1);
    base64.replace(QLatin1Char('-'), QLatin1Char('+')).replace(QLatin1Char('_'), QLatin1Char('/'));
    while (base64.size() % 4 != 0)
        base64.append(QLatin1Char('='));
    const auto decoded =
        QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // toLatin1() turns characters outside Latin-1 into '?', which the decoder refuses.
    if (!decoded)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*decoded, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

bool isSidCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

} // namespace

std::optional<QString> sessionID(const QString &accessToken, const std::optional<QString> &vpsIssuer)
{
    const auto object = payload(accessToken);
    if (!object)
        return std::nullopt;

    if (vpsIssuer) {
        const QJsonValue issuer = object->value(QStringLiteral("iss"));
        if (!issuer.isString() || issuer.toString() != *vpsIssuer)
            return std::nullopt;
        const QJsonValue sid = object->value(QStringLiteral("sid"));
        if (!sid.isString())
            return std::nullopt;
        const QByteArray bytes = sid.toString().toUtf8();
        if (bytes.isEmpty() || bytes.size() > 256)
            return std::nullopt;
        for (char c : bytes) {
            if (!isSidCharacter(c))
                return std::nullopt;
        }
        return sid.toString();
    }

    static const QRegularExpression uuid(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}")));
    const QJsonValue session = object->value(QStringLiteral("session_id"));
    if (!session.isString() || !uuid.match(session.toString()).hasMatch())
        return std::nullopt;
    return session.toString().toLower();
}

std::optional<QString> sessionID(const QString &accessToken, const QorvelRuntimeConfiguration &configuration)
{
    if (configuration.usesVPSPrototypeAuth()) {
        const auto issuer = QorvelVPSOAuth::issuer();
        if (!issuer)
            return std::nullopt;
        return sessionID(accessToken, std::optional<QString>(issuer->toString(QUrl::FullyEncoded)));
    }
    return sessionID(accessToken, std::optional<QString>());
}

} // namespace qorvel::AccessTokenSessionIdentity
