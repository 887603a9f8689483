#include "core/UserDefaults.h"

#include "core/AtomicFile.h"
#include "core/Logging.h"

#include <algorithm>

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <memory>

namespace qorvel {

namespace {
const char *typeName(UserDefaults::Type t)
{
    switch (t) {
    case UserDefaults::Type::Bool: return "bool";
    case UserDefaults::Type::Integer: return "integer";
    case UserDefaults::Type::Double: return "double";
    case UserDefaults::Type::String: return "string";
    case UserDefaults::Type::Data: return "data";
    case UserDefaults::Type::Array: return "array";
    case UserDefaults::Type::Dictionary: return "dictionary";
    }
    return "";
}

std::optional<UserDefaults::Type> typeFromName(const QString &name)
{
    using T = UserDefaults::Type;
    for (T t : {T::Bool, T::Integer, T::Double, T::String, T::Data, T::Array, T::Dictionary})
        if (name == QLatin1String(typeName(t)))
            return t;
    return std::nullopt;
}

} // namespace

UserDefaults::UserDefaults(QString filePath, QObject *parent) : QObject(parent), m_path(std::move(filePath))
{
    load();
}

void UserDefaults::load()
{
    if (m_path.isEmpty())
        return;
    const auto &log = logCategory("Preferences");
    QFile file(m_path);
    if (!file.exists())
        return;
    if (file.size() > maximumFileBytes) {
        m_keepFile = true;
        qCCritical(log).noquote() << "Preferences file" << m_path << "is" << file.size()
                                  << "bytes, more than the" << maximumFileBytes
                                  << "allowed; it is left as it is and changes stay in memory until quit";
        return;
    }
    // Up to one byte beyond the limit, in case the file grew since it was measured; read() reserves
    // all it is asked for, so the measured size is asked first and the rest only if there is more.
    QByteArray bytes;
    const auto readLimited = [&] {
        const qint64 measured = std::min(file.size(), maximumFileBytes);
        bytes = file.read(measured);
        if (bytes.size() == measured && !file.atEnd())
            bytes += file.read(maximumFileBytes + 1 - measured);
        return file.error() == QFileDevice::NoError;
    };
    if (!file.open(QIODevice::ReadOnly) || !readLimited()
        || bytes.size() > maximumFileBytes) {
        m_keepFile = true;
        qCCritical(log).noquote() << "Preferences file" << m_path << "cannot be read (" + file.errorString()
                + "); it is left as it is and changes stay in memory until quit";
        return;
    }
    file.close();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::NoError && doc.isObject()) {
        // Every entry is kept, also those of a type this version does not know: readers see them as
        // absent, and the next save writes them back.
        m_values = doc.object();
        return;
    }
    // Keep the damaged file for inspection instead of overwriting it with the next write.
    const auto aside = setFileAside(m_path, QDateTime::currentDateTimeUtc());
    if (const auto *path = std::get_if<QString>(&aside)) {
        m_setAside = *path;
        qCWarning(log).noquote() << "Preferences file was damaged; kept aside as" << m_setAside;
        return;
    }
    m_keepFile = true;
    qCCritical(log).noquote() << "Preferences file" << m_path << "is damaged and cannot be moved aside ("
            + std::get<FileError>(aside).describe() + "); it is left as it is and changes stay in memory until quit";
}

void UserDefaults::save()
{
    if (!savesToFile())
        return;
    const QByteArray bytes = QJsonDocument(m_values).toJson(QJsonDocument::Indented);
    if (auto err = writeFileAtomically(m_path, bytes))
        qCWarning(logCategory("Preferences")) << "preferences not saved:" << err->describe();
}

bool UserDefaults::contains(const QString &key) const { return typeOf(key).has_value(); }

std::optional<UserDefaults::Type> UserDefaults::typeOf(const QString &key) const
{
    const QJsonObject entry = m_values.value(key).toObject();
    if (!entry.contains(QLatin1String("value")))
        return std::nullopt;
    return typeFromName(entry.value(QLatin1String("type")).toString());
}

#define QORVEL_TYPED(key, T) \
    if (typeOf(key) != (T)) \
        return std::nullopt; \
    const QJsonValue v = m_values.value(key).toObject().value(QLatin1String("value"));

std::optional<bool> UserDefaults::boolValue(const QString &key) const
{
    QORVEL_TYPED(key, Type::Bool)
    if (!v.isBool())
        return std::nullopt;
    return v.toBool();
}

std::optional<qint64> UserDefaults::integer(const QString &key) const
{
    QORVEL_TYPED(key, Type::Integer)
    if (!v.isDouble())
        return std::nullopt;
    return v.toInteger();
}

std::optional<double> UserDefaults::doubleValue(const QString &key) const
{
    const auto t = typeOf(key);
    if (t != Type::Double && t != Type::Integer)
        return std::nullopt;
    const QJsonValue v = m_values.value(key).toObject().value(QLatin1String("value"));
    if (t == Type::Integer)
        return v.isDouble() ? std::optional<double>(double(v.toInteger())) : std::nullopt;
    // Non-finite doubles are stored as text, since JSON has no literal for them.
    if (v.isString()) {
        const QString s = v.toString();
        if (s == QLatin1String("nan"))
            return std::nan("");
        if (s == QLatin1String("inf"))
            return INFINITY;
        if (s == QLatin1String("-inf"))
            return -INFINITY;
        return std::nullopt;
    }
    if (!v.isDouble())
        return std::nullopt;
    return v.toDouble();
}

std::optional<QString> UserDefaults::string(const QString &key) const
{
    QORVEL_TYPED(key, Type::String)
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

std::optional<QByteArray> UserDefaults::data(const QString &key) const
{
    QORVEL_TYPED(key, Type::Data)
    if (!v.isString())
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(v.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

std::optional<QJsonArray> UserDefaults::array(const QString &key) const
{
    QORVEL_TYPED(key, Type::Array)
    if (!v.isArray())
        return std::nullopt;
    return v.toArray();
}

std::optional<QJsonObject> UserDefaults::dictionary(const QString &key) const
{
    QORVEL_TYPED(key, Type::Dictionary)
    if (!v.isObject())
        return std::nullopt;
    return v.toObject();
}

#undef QORVEL_TYPED

void UserDefaults::put(const QString &key, Type type, const QJsonValue &value)
{
    QJsonObject entry;
    entry.insert(QLatin1String("type"), QLatin1String(typeName(type)));
    entry.insert(QLatin1String("value"), value);
    m_values.insert(key, entry);
    save();
    Q_EMIT changed(key);
}

void UserDefaults::setBool(const QString &key, bool value) { put(key, Type::Bool, value); }
void UserDefaults::setInteger(const QString &key, qint64 value) { put(key, Type::Integer, value); }
void UserDefaults::setDouble(const QString &key, double value)
{
    if (std::isnan(value))
        put(key, Type::Double, QStringLiteral("nan"));
    else if (std::isinf(value))
        put(key, Type::Double, value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf"));
    else
        put(key, Type::Double, value);
}
void UserDefaults::setString(const QString &key, const QString &value) { put(key, Type::String, value); }
void UserDefaults::setData(const QString &key, const QByteArray &value)
{
    put(key, Type::Data, QString::fromLatin1(value.toBase64()));
}
void UserDefaults::setArray(const QString &key, const QJsonArray &value) { put(key, Type::Array, value); }

void UserDefaults::remove(const QString &key)
{
    if (!m_values.contains(key))
        return;
    m_values.remove(key);
    save();
    Q_EMIT changed(key);
}

} // namespace qorvel
