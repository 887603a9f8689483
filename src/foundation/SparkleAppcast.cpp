#include "foundation/SparkleAppcast.h"

#include "foundation/SparkleVersionComparator.h"
#include "platform/Ed25519.h"

#include <QUrl>
#include <QXmlStreamReader>

namespace qorvel {

namespace {

bool isSparkle(const QXmlStreamReader &reader, QStringView name)
{
    return reader.namespaceUri() == SparkleAppcast::sparkleNamespace && reader.name() == name;
}

bool isPlain(const QXmlStreamReader &reader, QStringView name)
{
    return reader.namespaceUri().isEmpty() && reader.name() == name;
}

QString attribute(const QXmlStreamReader &reader, const QString &ns, const QString &name)
{
    return reader.attributes().value(ns, name).toString().trimmed();
}

SparkleAppcastItem readItem(QXmlStreamReader &reader)
{
    SparkleAppcastItem item;
    QString enclosureVersion;
    QString enclosureShortVersion;
    bool haveEnclosure = false;
    while (reader.readNextStartElement()) {
        if (isSparkle(reader, u"version")) {
            item.version = reader.readElementText().trimmed();
        } else if (isSparkle(reader, u"shortVersionString")) {
            item.shortVersionString = reader.readElementText().trimmed();
        } else if (isSparkle(reader, u"channel")) {
            item.channel = reader.readElementText().trimmed();
        } else if (isPlain(reader, u"link")) {
            item.link = reader.readElementText().trimmed();
        } else if (isPlain(reader, u"enclosure") && !haveEnclosure) {
            haveEnclosure = true;
            item.enclosureURL = attribute(reader, QString(), QStringLiteral("url"));
            item.enclosureLength = attribute(reader, QString(), QStringLiteral("length"));
            item.edSignature = attribute(reader, SparkleAppcast::sparkleNamespace, QStringLiteral("edSignature"));
            enclosureVersion = attribute(reader, SparkleAppcast::sparkleNamespace, QStringLiteral("version"));
            enclosureShortVersion = attribute(reader, SparkleAppcast::sparkleNamespace, QStringLiteral("shortVersionString"));
            reader.skipCurrentElement();
        } else {
            reader.skipCurrentElement();
        }
    }
    // Older feeds put the versions on the enclosure.
    if (item.version.isEmpty())
        item.version = enclosureVersion;
    if (item.shortVersionString.isEmpty())
        item.shortVersionString = enclosureShortVersion;
    return item;
}

std::optional<QUrl> httpsPage(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty() || !url.userInfo().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace

QList<SparkleAppcastItem> SparkleAppcast::parse(const QByteArray &xml)
{
    QXmlStreamReader reader(xml);
    QList<SparkleAppcastItem> items;
    bool sawChannel = false;
    if (!reader.readNextStartElement() || !isPlain(reader, u"rss"))
        throw UpdateFeedError(UpdateFeedError::Kind::malformed);
    while (reader.readNextStartElement()) {
        if (!isPlain(reader, u"channel")) {
            reader.skipCurrentElement();
            continue;
        }
        sawChannel = true;
        while (reader.readNextStartElement()) {
            if (isPlain(reader, u"item"))
                items.append(readItem(reader));
            else
                reader.skipCurrentElement();
        }
    }
    // Read to the end so that a broken tail is noticed too.
    while (!reader.atEnd())
        reader.readNext();
    if (reader.hasError() || !sawChannel)
        throw UpdateFeedError(UpdateFeedError::Kind::malformed);
    return items;
}

std::optional<QByteArray> SparkleAppcast::signedStatement(const SparkleAppcastItem &item)
{
    const QStringList fields{QStringLiteral("qorvel-appcast-item-1"), item.version, item.shortVersionString,
                             item.enclosureURL, item.enclosureLength, item.link};
    for (const QString &field : fields) {
        if (field.contains(QLatin1Char('\n')) || field.contains(QLatin1Char('\r')))
            return std::nullopt;
    }
    return fields.join(QLatin1Char('\n')).toUtf8();
}

std::optional<QByteArray> SparkleAppcast::decodePublicKey(const QString &text)
{
    const auto decoded = QByteArray::fromBase64Encoding(text.trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != Ed25519::publicKeySize)
        return std::nullopt;
    return decoded.decoded;
}

UpdateFeedReport SparkleAppcast::evaluate(const QList<SparkleAppcastItem> &items, const QByteArray &publicKey)
{
    UpdateFeedReport report;
    auto refuse = [&report](const SparkleAppcastItem &item) {
        ++report.refusedItems;
        if (!item.version.isEmpty()
            && (report.newestRefusedVersion.isEmpty()
                || SparkleVersionComparator::compare(item.version, report.newestRefusedVersion) > 0))
            report.newestRefusedVersion = item.version;
    };
    for (const SparkleAppcastItem &item : items) {
        if (!item.channel.isEmpty())
            continue;
        const auto statement = signedStatement(item);
        const auto signature = QByteArray::fromBase64Encoding(item.edSignature.toLatin1(),
                                                              QByteArray::AbortOnBase64DecodingErrors);
        const auto page = httpsPage(item.link.isEmpty() ? item.enclosureURL : item.link);
        if (item.version.isEmpty() || !statement || !signature || !page
            || !Ed25519::isValidSignature(publicKey, *statement, signature.decoded)) {
            refuse(item);
            continue;
        }
        UpdateFeedItem candidate{item.version,
                                 item.shortVersionString.isEmpty() ? item.version : item.shortVersionString,
                                 *page};
        if (!report.newest || SparkleVersionComparator::compare(candidate.version, report.newest->version) > 0)
            report.newest = std::move(candidate);
    }
    return report;
}

} // namespace qorvel
