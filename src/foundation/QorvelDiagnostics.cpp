#include "foundation/QorvelDiagnostics.h"

#include "core/Logging.h"
#include "core/MainBundle.h"
#include "core/Paths.h"
#include "foundation/QorvelAppEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>


namespace qorvel {

namespace {

const QLoggingCategory &diagnosticsLog()
{
    return logCategory("Diagnostics");
}

} // namespace

QorvelDiagnostics::QorvelDiagnostics(StoreFactory makeStore, const WallClock &clock, const QString &queueLabel,
                                     const QUuid &sessionID)
    : m_makeStore(std::move(makeStore))
    , m_clock(clock)
    , m_sessionID(sessionID)
    , m_queue(queueLabel)
{
}

QorvelDiagnostics::~QorvelDiagnostics() = default;

void QorvelDiagnostics::finishPendingWrites() { m_queue.stop(); }

QorvelDiagnosticLogStore QorvelDiagnostics::makeDefaultStore()
{
    const QorvelRuntimeConfiguration configuration = QorvelAppEnvironment::current();
    const QString directory =
        QDir(applicationSupportDirectory(configuration.applicationSupportDirectoryName())).filePath(QStringLiteral("Diagnostics"));
    const MainBundle &bundle = MainBundle::shared();
    return QorvelDiagnosticLogStore(directory,
                                    bundle.string(QStringLiteral("CFBundleShortVersionString")).value_or(QStringLiteral("unknown")),
                                    bundle.string(QStringLiteral("CFBundleVersion")).value_or(QStringLiteral("unknown")),
                                    QorvelOperatingSystemVersion::current());
}

QString QorvelDiagnostics::logText(QorvelDiagnosticEvent event, const std::optional<QorvelDiagnosticDetails> &details)
{
    QString text = rawValue(event);
    if (details && details->reason)
        text += QStringLiteral(" reason=") + *details->reason;
    return text;
}

void QorvelDiagnostics::record(QorvelDiagnosticEvent event, const std::optional<QUuid> &correlationID,
                               const std::optional<QorvelDiagnosticDetails> &details)
{
    const QByteArray text = logText(event, details).toUtf8();
    switch (level(event)) {
    case QorvelDiagnosticLevel::info:
        qCInfo(diagnosticsLog(), "Diagnostic event: %s", text.constData());
        break;
    case QorvelDiagnosticLevel::notice:
        qCWarning(diagnosticsLog(), "Diagnostic event: %s", text.constData());
        break;
    case QorvelDiagnosticLevel::error:
        qCCritical(diagnosticsLog(), "Diagnostic event: %s", text.constData());
        break;
    }

    m_queue.async([this, event, correlationID, details] {
        try {
            // The timestamp is the moment the append runs, not the moment of the call.
            store().append(event, m_sessionID, correlationID, details, m_clock.now());
        } catch (const QorvelDiagnosticLogError &) {
            qCCritical(diagnosticsLog(), "Diagnostic event persistence failed");
        }
    });
}

std::optional<UserFacingErrorCatalog::DiagnosticsFailure> QorvelDiagnostics::exportTo(const QString &destinationPath)
{
    QByteArray data;
    try {
        // On the queue, so every append submitted before is on disk and included.
        m_queue.sync([&] { data = store().exportData(); });
    } catch (const QorvelDiagnosticLogError &error) {
        return diagnosticsFailure(error);
    }
    // The user's chosen folder is neither created nor narrowed; the file is 0600 since the log names
    // the applications the user corrects.
    if (auto error = writeFileAtomically(destinationPath, data, FolderPolicy::MustExist))
        return diagnosticsFailure(QorvelDiagnosticLogError(QorvelDiagnosticLogError::Operation::writeExport, *error));
    return std::nullopt;
}

UserFacingErrorCatalog::DiagnosticsFailure QorvelDiagnostics::diagnosticsFailure(const QorvelDiagnosticLogError &error)
{
    using Failure = UserFacingErrorCatalog::DiagnosticsFailure;
    // Only the destination's cause tells the user what to do; failing to read our own log does not.
    if (error.operation() != QorvelDiagnosticLogError::Operation::writeExport)
        return Failure::unexpected;
    switch (error.file().code) {
    case EACCES:
    case EPERM:
    case EROFS:
        return Failure::notWritable;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return Failure::diskFull;
    case ENOENT:
    case ENOTDIR:
        return Failure::locationMissing;
    default:
        return Failure::unexpected;
    }
}

QString QorvelDiagnostics::suggestedExportFilename()
{
    return suggestedExportFilename(QDate::currentDate());
}

QString QorvelDiagnostics::suggestedExportFilename(const QDate &day)
{
    return QStringLiteral("Qorvel-Diagnostics-") + QLocale::c().toString(day, QStringLiteral("yyyy-MM-dd"))
        + QStringLiteral(".txt");
}

QorvelDiagnosticLogStore &QorvelDiagnostics::store()
{
    if (!m_store)
        m_store.emplace(m_makeStore());
    return *m_store;
}

} // namespace qorvel
