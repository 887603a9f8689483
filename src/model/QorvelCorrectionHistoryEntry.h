#pragma once

#include "model/CloudCorrectionModel.h"
#include "model/CorrectionWritingMode.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace qorvel {

// One correction that was pasted into an application, as the local history keeps it.
struct QorvelCorrectionHistoryEntry {
    QUuid id;
    QDateTime date;
    QString originalText;
    QString correctedText;
    // The speeds the service used, in reported order; absent for migrated entries.
    std::optional<QList<CloudCorrectionModel>> cloudModels;
    std::optional<CorrectionWritingMode> writingMode;

    bool operator==(const QorvelCorrectionHistoryEntry &other) const;

    // "Fast + Very Very Fast": the speeds' titles in stored order; absent without speeds.
    std::optional<QString> cloudModelLabel() const;

    // "id" upper-case hyphenated, "date" seconds since 2001-01-01 UTC, optional keys left out.
    QJsonObject toJson() const;
    // None when a required key is missing or mistyped, or a speed or mode is unknown.
    static std::optional<QorvelCorrectionHistoryEntry> fromJson(const QJsonObject &json);

    // Seconds since 2001-01-01 00:00:00 UTC, the stored form of dates.
    static double referenceSeconds(const QDateTime &date);
    static std::optional<QDateTime> dateFromReferenceSeconds(double seconds);
    static QString uuidString(const QUuid &id);
    static std::optional<QUuid> uuidFromString(const QString &text);
};

} // namespace qorvel
