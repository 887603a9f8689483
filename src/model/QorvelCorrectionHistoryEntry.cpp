#include "model/QorvelCorrectionHistoryEntry.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <cmath>

namespace qorvel {

namespace {

// 2001-01-01 00:00:00 UTC in milliseconds since 1970.
constexpr qint64 referenceEpochMSecs = 978307200000LL;
// Dates beyond some ten thousand years either way are not dates this program wrote.
constexpr double maximumReferenceSeconds = 3.2e11;

} // namespace

bool QorvelCorrectionHistoryEntry::operator==(const QorvelCorrectionHistoryEntry &other) const
{
    return id == other.id && date == other.date && originalText == other.originalText
        && correctedText == other.correctedText && cloudModels == other.cloudModels
        && writingMode == other.writingMode;
}

std::optional<QString> QorvelCorrectionHistoryEntry::cloudModelLabel() const
{
    if (!cloudModels || cloudModels->isEmpty())
        return std::nullopt;
    QStringList titles;
    for (CloudCorrectionModel model : *cloudModels)
        titles.append(model.title());
    return titles.join(QStringLiteral(" + "));
}

double QorvelCorrectionHistoryEntry::referenceSeconds(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch() - referenceEpochMSecs) / 1000.0;
}

std::optional<QDateTime> QorvelCorrectionHistoryEntry::dateFromReferenceSeconds(double seconds)
{
    if (!std::isfinite(seconds) || std::fabs(seconds) > maximumReferenceSeconds)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(referenceEpochMSecs + qint64(std::llround(seconds * 1000.0)), Qt::UTC);
}

QString QorvelCorrectionHistoryEntry::uuidString(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> QorvelCorrectionHistoryEntry::uuidFromString(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

QJsonObject QorvelCorrectionHistoryEntry::toJson() const
{
    QJsonObject json{
        {QStringLiteral("id"), uuidString(id)},
        {QStringLiteral("date"), referenceSeconds(date)},
        {QStringLiteral("originalText"), originalText},
        {QStringLiteral("correctedText"), correctedText},
    };
    if (cloudModels) {
        QJsonArray models;
        for (CloudCorrectionModel model : *cloudModels)
            models.append(model.toJson());
        json.insert(QStringLiteral("cloudModels"), models);
    }
    if (writingMode)
        json.insert(QStringLiteral("writingMode"), writingMode->toJson());
    return json;
}

std::optional<QorvelCorrectionHistoryEntry> QorvelCorrectionHistoryEntry::fromJson(const QJsonObject &json)
{
    const QJsonValue id = json.value(QStringLiteral("id"));
    const QJsonValue date = json.value(QStringLiteral("date"));
    const QJsonValue original = json.value(QStringLiteral("originalText"));
    const QJsonValue corrected = json.value(QStringLiteral("correctedText"));
    if (!id.isString() || !date.isDouble() || !original.isString() || !corrected.isString())
        return std::nullopt;

    QorvelCorrectionHistoryEntry entry;
    const std::optional<QUuid> uuid = uuidFromString(id.toString());
    const std::optional<QDateTime> when = dateFromReferenceSeconds(date.toDouble());
    if (!uuid || !when)
        return std::nullopt;
    entry.id = *uuid;
    entry.date = *when;
    entry.originalText = original.toString();
    entry.correctedText = corrected.toString();

    // A null counts as absent, as an optional key would.
    const QJsonValue models = json.value(QStringLiteral("cloudModels"));
    if (models.isArray()) {
        QList<CloudCorrectionModel> list;
        for (const QJsonValue &value : models.toArray()) {
            const std::optional<CloudCorrectionModel> model = CloudCorrectionModel::fromJson(value);
            if (!model)
                return std::nullopt;
            list.append(*model);
        }
        entry.cloudModels = list;
    } else if (!models.isUndefined() && !models.isNull()) {
        return std::nullopt;
    }

    const QJsonValue mode = json.value(QStringLiteral("writingMode"));
    if (!mode.isUndefined() && !mode.isNull()) {
        const std::optional<CorrectionWritingMode> writing = CorrectionWritingMode::fromJson(mode);
        if (!writing)
            return std::nullopt;
        entry.writingMode = writing;
    }
    return entry;
}

} // namespace qorvel
