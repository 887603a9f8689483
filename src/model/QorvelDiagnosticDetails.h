#pragma once

#include "core/Clock.h"

#include <QString>

#include <optional>

namespace qorvel {

// Technical facts attached to a diagnostic event. Every field is optional and absent by default;
// the log store cleans each one against its bound before anything is stored. Other components add
// their own builders of details as free functions beside their results.
struct QorvelDiagnosticDetails {
    std::optional<QString> reason;
    std::optional<QString> targetApp;
    std::optional<QString> captureMode;
    std::optional<qint64> captureMS;
    std::optional<qint64> correctionMS;
    std::optional<qint64> applyMS;
    std::optional<qint64> copyMS;
    std::optional<qint64> unansweredCopies;
    std::optional<QString> selectionInfo;
    std::optional<bool> chromium;
    std::optional<QString> trigger;
    std::optional<QString> textLength;
    std::optional<QString> keyboardLayout;
    std::optional<qint64> httpStatus;
    std::optional<qint64> retries;
    std::optional<bool> accessibilityGranted;
    std::optional<bool> secureInput;

    bool operator==(const QorvelDiagnosticDetails &) const = default;

    // Whole milliseconds from `start` (uptime seconds) to now, rounded half away from zero. Not
    // clamped: the store clamps.
    static qint64 milliseconds(double start, const UptimeClock &clock);

    // "under_200", "under_1000", "under_5000" or "over_5000" by the number of user-perceived
    // characters, so only a range of the text's size ever reaches the log.
    static QString lengthRange(const QString &text);
};

} // namespace qorvel
