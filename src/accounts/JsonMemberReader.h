#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cmath>
#include <optional>

namespace qorvel::detail {

// Reads one optional member; a present value of another type marks the whole body unreadable.
class JsonMemberReader {
public:
    explicit JsonMemberReader(QJsonObject object) : m_object(std::move(object)) {}
    bool ok() const { return m_ok; }

    // A member that must be there: missing or null marks the object unreadable too.
    QString requiredString(const QString &key)
    {
        if (m_object.value(key).isString())
            return m_object.value(key).toString();
        m_ok = false;
        return QString();
    }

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

// The JSON object of a body; nothing when the body is not one.
inline std::optional<QJsonObject> jsonObject(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace qorvel::detail
