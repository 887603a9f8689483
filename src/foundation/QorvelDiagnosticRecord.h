#pragma once

#include "model/QorvelDiagnosticDetails.h"
#include "foundation/QorvelDiagnosticEvent.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QUuid>

#include <optional>

namespace qorvel {

// One line of the diagnostics log: a compact JSON object with sorted keys, the detail fields flat
// beside the fixed ones and absent fields left out.
struct QorvelDiagnosticRecord {
    QDateTime timestamp; // UTC, whole seconds
    QUuid sessionID;
    std::optional<QUuid> correlationID;
    QorvelDiagnosticEvent event = QorvelDiagnosticEvent::appLaunched;
    QorvelDiagnosticLevel level = QorvelDiagnosticLevel::info;
    QString appVersion;
    QString appBuild;
    int osMajorVersion = 0;
    int osMinorVersion = 0;
    int osPatchVersion = 0;
    QorvelDiagnosticDetails details;

    bool operator==(const QorvelDiagnosticRecord &) const = default;

    QJsonObject toJson() const;
    // The encoded line, without its line feed.
    QByteArray encoded() const;
    // nullopt for anything that is not a complete, well-typed record: malformed JSON, a missing
    // required key, an unknown event or level, a date or UUID in another form. Unknown keys are
    // ignored.
    static std::optional<QorvelDiagnosticRecord> decode(const QByteArray &line);
    static std::optional<QorvelDiagnosticRecord> fromJson(const QJsonObject &object);

    // ISO 8601 internet date-time in UTC with whole seconds, e.g. "2025-03-14T09:05:00Z".
    static QString formatTimestamp(const QDateTime &timestamp);
    static std::optional<QDateTime> parseTimestamp(const QString &text);
    // Canonical 36-character form in upper case; read in either case.
    static QString formatUuid(const QUuid &uuid);
    static std::optional<QUuid> parseUuid(const QString &text);
};

} // namespace qorvel
