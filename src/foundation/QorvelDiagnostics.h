#pragma once

#include "core/Clock.h"
#include "foundation/DiagnosticsQueue.h"
#include "model/QorvelDiagnosticDetails.h"
#include "foundation/QorvelDiagnosticEvent.h"
#include "foundation/QorvelDiagnosticLogStore.h"
#include "model/UserFacingErrorCatalog.h"

#include <QDate>
#include <QUuid>

#include <functional>
#include <optional>

namespace qorvel {

// The diagnostics log of this process: records events to the log category "Diagnostics" at once and
// to the log file on a serial queue of its own, and exports that file for support.
class QorvelDiagnostics {
public:
    // Builds the log store; runs once, on the diagnostics queue, at the first append or export.
    using StoreFactory = std::function<QorvelDiagnosticLogStore()>;

    QorvelDiagnostics(StoreFactory makeStore, const WallClock &clock, const QString &queueLabel,
                      const QUuid &sessionID = QUuid::createUuid());
    // Lets appends already submitted reach the file.
    ~QorvelDiagnostics();

    QorvelDiagnostics(const QorvelDiagnostics &) = delete;
    QorvelDiagnostics &operator=(const QorvelDiagnostics &) = delete;

    // The process-wide instance: the log under Application Support of the running build, the system
    // clock, a random session identifier for this run. It is never destroyed: the program calls
    // finishPendingWrites() before main returns, so no append runs while statics are torn down.
    static QorvelDiagnostics &shared();

    // Writes every record accepted so far and ends the queue's thread; records made afterwards are
    // written at once on the caller's thread.
    void finishPendingWrites();
    // The store the shared instance uses, read from the running build's bundle.
    static QorvelDiagnosticLogStore makeDefaultStore();

    // The one way an event is recorded. Never blocks on disk and never fails towards the caller: a
    // record that cannot be persisted is dropped with an error line in the log.
    void record(QorvelDiagnosticEvent event, const std::optional<QUuid> &correlationID = std::nullopt,
                const std::optional<QorvelDiagnosticDetails> &details = std::nullopt);

    // Writes the export text (header, then every record, including those recorded just before) to
    // `destinationPath`, replacing it atomically. Waits for the queue. nullopt on success.
    std::optional<UserFacingErrorCatalog::DiagnosticsFailure> exportTo(const QString &destinationPath);

    // "Qorvel-Diagnostics-yyyy-MM-dd.txt" for today in the user's time zone.
    static QString suggestedExportFilename();
    static QString suggestedExportFilename(const QDate &day);

    const QUuid &sessionID() const { return m_sessionID; }
    QString queueLabel() const { return m_queue.label(); }

    // The line written to the log category: the raw value, and " reason=" with the reason as given.
    static QString logText(QorvelDiagnosticEvent event, const std::optional<QorvelDiagnosticDetails> &details);
    // Which catalogue failure an export error is: the destination's file-system cause decides.
    static UserFacingErrorCatalog::DiagnosticsFailure diagnosticsFailure(const QorvelDiagnosticLogError &error);

private:
    // Only on the queue.
    QorvelDiagnosticLogStore &store();

    StoreFactory m_makeStore;
    const WallClock &m_clock;
    const QUuid m_sessionID;
    std::optional<QorvelDiagnosticLogStore> m_store; // built and used on the queue only
    DiagnosticsQueue m_queue;                        // last: stops before the members its items use
};

} // namespace qorvel
