#include "core/MainBundle.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QMutex>
#include <QXmlStreamReader>

#include <memory>

namespace qorvel {

namespace {

struct ParseFailure {};

QVariant readValue(QXmlStreamReader &xml);

QVariantMap readDict(QXmlStreamReader &xml)
{
    QVariantMap map;
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("key"))
            throw ParseFailure{};
        const QString key = xml.readElementText();
        if (!xml.readNextStartElement())
            throw ParseFailure{};
        map.insert(key, readValue(xml));
    }
    return map;
}

QVariantList readArray(QXmlStreamReader &xml)
{
    QVariantList list;
    while (xml.readNextStartElement())
        list.append(readValue(xml));
    return list;
}

// Called with the reader on a value's start element; leaves it on that element's end.
QVariant readValue(QXmlStreamReader &xml)
{
    const auto name = xml.name();
    if (name == QLatin1String("string"))
        return xml.readElementText();
    if (name == QLatin1String("true") || name == QLatin1String("false")) {
        const bool value = name == QLatin1String("true");
        xml.skipCurrentElement();
        return value;
    }
    if (name == QLatin1String("integer")) {
        bool ok = false;
        const qint64 v = xml.readElementText().trimmed().toLongLong(&ok);
        if (!ok)
            throw ParseFailure{};
        return QVariant::fromValue(v);
    }
    if (name == QLatin1String("real")) {
        bool ok = false;
        const double v = xml.readElementText().trimmed().toDouble(&ok);
        if (!ok)
            throw ParseFailure{};
        return v;
    }
    if (name == QLatin1String("data"))
        return QByteArray::fromBase64(xml.readElementText().toLatin1());
    if (name == QLatin1String("date"))
        return QDateTime::fromString(xml.readElementText().trimmed(), Qt::ISODate);
    if (name == QLatin1String("array"))
        return readArray(xml);
    if (name == QLatin1String("dict"))
        return readDict(xml);
    throw ParseFailure{};
}

// Read from any thread (the diagnostics worker reads the configuration too).
QMutex sharedMutex;

std::shared_ptr<const MainBundle> &sharedInstance()
{
    static std::shared_ptr<const MainBundle> instance;
    return instance;
}

MainBundle loadRunningBundle()
{
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/Info.plist");
    for (const QString &path : {beside, QStringLiteral(":/qorvel/Info.plist")}) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        if (auto bundle = MainBundle::fromXml(file.readAll()))
            return *bundle;
    }
    return MainBundle();
}

} // namespace

std::optional<MainBundle> MainBundle::fromXml(const QByteArray &xml)
{
    QXmlStreamReader reader(xml);
    try {
        if (!reader.readNextStartElement() || reader.name() != QLatin1String("plist"))
            return std::nullopt;
        if (!reader.readNextStartElement() || reader.name() != QLatin1String("dict"))
            return std::nullopt;
        QVariantMap map = readDict(reader);
        if (reader.hasError())
            return std::nullopt;
        return MainBundle(std::move(map));
    } catch (const ParseFailure &) {
        return std::nullopt;
    }
}

const MainBundle &MainBundle::shared()
{
    QMutexLocker lock(&sharedMutex);
    auto &instance = sharedInstance();
    if (!instance)
        instance = std::make_shared<const MainBundle>(loadRunningBundle());
    return *instance;
}

void MainBundle::setShared(const MainBundle &bundle)
{
    QMutexLocker lock(&sharedMutex);
    // Tests swap bundles; earlier ones stay alive so references handed out remain valid.
    static QList<std::shared_ptr<const MainBundle>> retired;
    if (sharedInstance())
        retired.append(sharedInstance());
    sharedInstance() = std::make_shared<const MainBundle>(bundle);
}

std::optional<QString> MainBundle::string(const QString &key) const
{
    const QVariant v = m_info.value(key);
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

std::optional<bool> MainBundle::boolean(const QString &key) const
{
    const QVariant v = m_info.value(key);
    if (v.typeId() != QMetaType::Bool)
        return std::nullopt;
    return v.toBool();
}

std::optional<qint64> MainBundle::integer(const QString &key) const
{
    const QVariant v = m_info.value(key);
    if (v.typeId() != QMetaType::LongLong)
        return std::nullopt;
    return v.toLongLong();
}

std::optional<double> MainBundle::real(const QString &key) const
{
    const QVariant v = m_info.value(key);
    if (v.typeId() != QMetaType::Double)
        return std::nullopt;
    return v.toDouble();
}

std::optional<QVariantList> MainBundle::array(const QString &key) const
{
    const QVariant v = m_info.value(key);
    if (v.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    return v.toList();
}

std::optional<QVariantMap> MainBundle::dictionary(const QString &key) const
{
    const QVariant v = m_info.value(key);
    if (v.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return v.toMap();
}

} // namespace qorvel
