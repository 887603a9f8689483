#include "foundation/QorvelDiagnosticEvent.h"

#include <array>

namespace qorvel {

namespace {

struct EventInfo {
    const char *raw;
    QorvelDiagnosticLevel level;
};

using L = QorvelDiagnosticLevel;

// Indexed by the enumeration's value.
constexpr std::array<EventInfo, qorvelDiagnosticEventCount> events{{
    {"app_launched", L::info},
    {"input_permission_missing", L::notice},
    {"monitoring_started", L::info},
    {"monitoring_stopped", L::info},
    {"correction_started", L::info},
    {"correction_capture_unavailable", L::notice},
    {"correction_target_changed", L::notice},
    {"correction_unchanged", L::info},
    {"correction_succeeded", L::info},
    {"correction_cancelled", L::info},
    {"correction_failed", L::error},
    {"cloud_request_started", L::info},
    {"cloud_request_succeeded", L::info},
    {"cloud_request_failed", L::error},
    {"monitoring_failed", L::error},
    {"account_created", L::info},
    {"session_signed_in", L::info},
    {"session_sign_in_failed", L::error},
    {"session_signed_out", L::info},
    {"session_refresh_failed", L::notice},
    {"session_recovery_attempted", L::info},
    {"session_request_rejected", L::notice},
    {"session_refresh_rejected", L::notice},
    {"session_persistence_failed", L::notice},
    {"account_deletion_succeeded", L::info},
    {"account_deletion_failed", L::error},
    {"checkout_started", L::info},
    {"checkout_opened", L::info},
    {"checkout_failed", L::error},
    {"checkout_completed", L::info},
    {"update_check_requested", L::info},
    {"diagnostics_export_requested", L::info},
    {"diagnostics_export_completed", L::info},
    {"diagnostics_export_failed", L::error},
}};

static_assert(int(QorvelDiagnosticEvent::diagnosticsExportFailed) + 1 == qorvelDiagnosticEventCount);

} // namespace

QString rawValue(QorvelDiagnosticLevel level)
{
    switch (level) {
    case QorvelDiagnosticLevel::info:
        return QStringLiteral("info");
    case QorvelDiagnosticLevel::notice:
        return QStringLiteral("notice");
    case QorvelDiagnosticLevel::error:
        return QStringLiteral("error");
    }
    return QStringLiteral("info");
}

std::optional<QorvelDiagnosticLevel> diagnosticLevelFromRawValue(const QString &raw)
{
    for (auto candidate : {QorvelDiagnosticLevel::info, QorvelDiagnosticLevel::notice, QorvelDiagnosticLevel::error}) {
        if (raw == rawValue(candidate))
            return candidate;
    }
    return std::nullopt;
}

QString rawValue(QorvelDiagnosticEvent event)
{
    return QString::fromLatin1(events[size_t(event)].raw);
}

std::optional<QorvelDiagnosticEvent> diagnosticEventFromRawValue(const QString &raw)
{
    for (size_t i = 0; i < events.size(); ++i) {
        if (raw == QLatin1String(events[i].raw))
            return QorvelDiagnosticEvent(i);
    }
    return std::nullopt;
}

QorvelDiagnosticLevel level(QorvelDiagnosticEvent event)
{
    return events[size_t(event)].level;
}

} // namespace qorvel
