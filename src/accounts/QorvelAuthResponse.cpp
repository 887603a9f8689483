#include "accounts/QorvelAuthResponse.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace qorvel {

namespace {

// Reads one optional member; a present value of another type marks the whole body unreadable.
class Reader {
public:
    explicit Reader(QJsonObject object) : m_object(std::move(object)) {}
    bool ok() const { return m_ok; }

    std::optional<QString> string(const QString &key)
    {
        const QJsonValue value = present(key);
        if (value.isUndefined())
            return std::nullopt;
        if (!value.isString())
            return fail<QString>();
        return value.toString();
    }
    std::optional<bool> boolean(const QString &key)
    {
        const QJsonValue value = present(key);
        if (value.isUndefined())
            return std::nullopt;
        if (!value.isBool())
            return fail<bool>();
        return value.toBool();
    }
    std::optional<double> number(const QString &key)
    {
        const QJsonValue value = present(key);
        if (value.isUndefined())
            return std::nullopt;
        if (!value.isDouble())
            return fail<double>();
        return value.toDouble();
    }
    // A JSON number with no fraction that fits 64 bits.
    std::optional<qint64> integer(const QString &key)
    {
        const auto value = number(key);
        if (!value)
            return std::nullopt;
        if (!std::isfinite(*value) || std::trunc(*value) != *value || std::fabs(*value) > 9.007199254740992e15)
            return fail<qint64>();
        return qint64(*value);
    }
    std::optional<QJsonObject> object(const QString &key)
    {
        const QJsonValue value = present(key);
        if (value.isUndefined())
            return std::nullopt;
        if (!value.isObject())
            return fail<QJsonObject>();
        return value.toObject();
    }

private:
    QJsonValue present(const QString &key) const
    {
        const QJsonValue value = m_object.value(key);
        return value.isNull() ? QJsonValue(QJsonValue::Undefined) : value;
    }
    template <typename T> std::optional<T> fail()
    {
        m_ok = false;
        return std::nullopt;
    }

    QJsonObject m_object;
    bool m_ok = true;
};

std::optional<QJsonObject> jsonObject(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace

std::optional<QorvelAuthResponse> QorvelAuthResponse::decode(const QByteArray &body)
{
    const auto object = jsonObject(body);
    if (!object)
        return std::nullopt;
    Reader reader(*object);
    QorvelAuthResponse response;
    response.accessToken = reader.string(QStringLiteral("accessToken"));
    response.refreshToken = reader.string(QStringLiteral("refreshToken"));
    response.expiresIn = reader.integer(QStringLiteral("expiresIn"));
    response.expiresAt = reader.number(QStringLiteral("expiresAt"));
    if (const auto user = reader.object(QStringLiteral("user"))) {
        Reader userReader(*user);
        response.user = QorvelAuthUser{userReader.string(QStringLiteral("id")), userReader.string(QStringLiteral("email")),
                                       userReader.string(QStringLiteral("provider"))};
        if (!userReader.ok())
            return std::nullopt;
    }
    response.emailConfirmationRequired = reader.boolean(QStringLiteral("emailConfirmationRequired"));
    response.oauthURL = reader.string(QStringLiteral("oauthURL"));
    response.reauthenticationProof = reader.string(QStringLiteral("reauthenticationProof"));
    response.mfaRequired = reader.boolean(QStringLiteral("mfaRequired"));
    if (!reader.ok())
        return std::nullopt;
    return response;
}

std::optional<QString> decodeAuthFailureCode(const QByteArray &body)
{
    const auto object = jsonObject(body);
    if (!object)
        return std::nullopt;
    Reader reader(*object);
    const auto code = reader.string(QStringLiteral("error"));
    return reader.ok() ? code : std::nullopt;
}

} // namespace qorvel
