#pragma once

#include <QString>

#include <optional>

namespace qorvel {

// Severity of a diagnostic event; written to the log by its raw value.
enum class QorvelDiagnosticLevel { info, notice, error };

QString rawValue(QorvelDiagnosticLevel level);
std::optional<QorvelDiagnosticLevel> diagnosticLevelFromRawValue(const QString &raw);

// The closed vocabulary of support-relevant events. Raw values are the snake_case case names; the
// declaration order is part of the vocabulary.
enum class QorvelDiagnosticEvent {
    appLaunched,
    inputPermissionMissing,
    monitoringStarted,
    monitoringStopped,
    correctionStarted,
    correctionCaptureUnavailable,
    correctionTargetChanged,
    correctionUnchanged,
    correctionSucceeded,
    correctionCancelled,
    correctionFailed,
    cloudRequestStarted,
    cloudRequestSucceeded,
    cloudRequestFailed,
    monitoringFailed,
    accountCreated,
    sessionSignedIn,
    sessionSignInFailed,
    sessionSignedOut,
    sessionRefreshFailed,
    sessionRecoveryAttempted,
    sessionRequestRejected,
    sessionRefreshRejected,
    sessionPersistenceFailed,
    accountDeletionSucceeded,
    accountDeletionFailed,
    checkoutStarted,
    checkoutOpened,
    checkoutFailed,
    checkoutCompleted,
    updateCheckRequested,
    diagnosticsExportRequested,
    diagnosticsExportCompleted,
    diagnosticsExportFailed,
};

inline constexpr int qorvelDiagnosticEventCount = 34;

QString rawValue(QorvelDiagnosticEvent event);
// Exact, case-sensitive match of a raw value; anything else is no event.
std::optional<QorvelDiagnosticEvent> diagnosticEventFromRawValue(const QString &raw);
// The level each event fixes.
QorvelDiagnosticLevel level(QorvelDiagnosticEvent event);

} // namespace qorvel
