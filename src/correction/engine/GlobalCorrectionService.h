#pragma once

#include "core/CancelToken.h"
#include "correction/engine/CorrectionStatus.h"
#include "model/CloudCorrectionModel.h"
#include "model/CorrectionFailureClassification.h"
#include "model/CorrectionPipelineConfiguration.h"
#include "model/CorrectionShortcutAction.h"
#include "model/CorrectionWritingMode.h"
#include "model/PhysicalKeyboardLayout.h"
#include "model/QorvelCorrectionResult.h"
#include "model/TextTargetProviding.h"
#include "correction/trigger/CorrectionShortcutBinding.h"
#include "correction/trigger/CorrectionShortcutGesture.h"
#include "model/QorvelDiagnosticDetails.h"
#include "foundation/QorvelDiagnosticEvent.h"
#include "model/UserFacingErrorCatalog.h"
#include "platform/KeyEventSource.h"
#include "platform/RunningApplication.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace qorvel {

class Announcer;
class ApplicationActivity;
class CloudCorrectionProviding;
class CorrectionPipeline;
class CorrectionToastPresenting;
struct CorrectionShortcutCapture;
class InputPermission;
class KeyboardLayout;
class SecureInput;
class Sleeper;
class UptimeClock;
class UserDefaults;

// The correction engine: watches the session's keyboard for the correction shortcuts and runs one
// correction at a time, from the capture of the focused field through the correction request to the
// paste-back, reporting each outcome on screen, aloud, in the diagnostics log and to the status icon.
// Main thread only. It only observes key events; it never changes or swallows them.
class GlobalCorrectionService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isMonitoring READ isMonitoring NOTIFY isMonitoringChanged)
public:
    using RecordFunction = std::function<void(QorvelDiagnosticEvent, const std::optional<QUuid> &,
                                              const std::optional<QorvelDiagnosticDetails> &)>;
    // True when the correction is now in the history. `entryID` names the entry: a correction told
    // again (landed late, or retried from the kept result) keeps its one entry.
    using HistoryAppend = std::function<bool(const QString &originalText, const QString &correctedText,
                                             const QList<CloudCorrectionModel> &cloudModels,
                                             CorrectionWritingMode writingMode, const QUuid &entryID)>;
    using SessionScope = std::function<std::optional<QString>()>;
    using TextEngineFactory
        = std::function<std::unique_ptr<TextTargetProviding>(std::function<PhysicalKeyboardLayout()> keyboardLayout)>;

    // The system around the engine; `system()` gives the application's.
    struct Dependencies {
        KeyEventSource &keyEvents;
        ApplicationActivity &activity;
        InputPermission &permission;
        UserDefaults &defaults;
        UptimeClock &clock;
        // The one-key hold timer waits on it; a default pipeline also uses it for its expiry.
        Sleeper &sleeper;
        CorrectionToastPresenting &toast;
        Announcer &announcer;
        KeyboardLayout &keyboardLayout;
        SecureInput &secureInput;
        // Shared with the shortcut recorders: no correction starts while one records.
        CorrectionShortcutCapture &shortcutCapture;
        RecordFunction record;
        HistoryAppend appendHistory;
        // The early accessibility request of a Chromium-based application that came to the front.
        std::function<void(const RunningApplication &)> prewarm;
        // The signed-in session's scope of kept results; none when nobody is signed in.
        SessionScope sessionScope;
        // Builds the text engine the first time a correction needs one (when none was injected).
        TextEngineFactory makeTextEngine;
        // Calls `changed` after every change of the signed-in session while `context` lives; kept
        // results are dropped whenever the session scope differs from the last one seen.
        std::function<void(QObject *context, std::function<void()> changed)> observeSession;

        static Dependencies system();
    };

    static constexpr qsizetype cloudChunkCharacters = 9000;
    static constexpr double retentionSeconds = 600;

    // `correctionPipeline` none: one is built over `cloudService`. `textTargetProvider` none: the
    // text engine, built on first use. Neither given object is owned.
    GlobalCorrectionService(CloudCorrectionProviding &cloudService, CorrectionPipeline *correctionPipeline,
                            TextTargetProviding *textTargetProvider,
                            std::function<void(CorrectionStatus)> onStatusChange, Dependencies dependencies,
                            QObject *parent = nullptr);
    ~GlobalCorrectionService() override;

    // True when monitoring runs afterwards (already running, or started now).
    bool startMonitoring();
    // Stops monitoring and any running correction; nothing when not monitoring.
    void stopMonitoring();
    bool isMonitoring() const { return m_isMonitoring; }

    CorrectionPipeline &correctionPipeline() { return *m_pipeline; }
    bool isCorrectionRunning() const { return m_correctionTask.has_value() || m_activeCorrectionID.has_value(); }

    // The application is to end: no correction starts any more. One being put into its field stops
    // after its current step (a paste under way finishes, so no character is lost); one not there
    // yet is cancelled. Waits for it to end, at most `boundSeconds`, then has the text engine do
    // what it planned for later: the user's clipboard put back.
    static constexpr double exitBound = 10.0;
    QCoro::Task<void> finishForExit(double boundSeconds = exitBound);

    // "key_primary", "key_alternate", "modifier_primary" or "modifier_alternate".
    static QString triggerLabel(CorrectionShortcutAction action, const QList<CorrectionShortcutBinding> &bindings);

Q_SIGNALS:
    void isMonitoringChanged(bool isMonitoring);

private:
    void handleKeyEvent(const KeyEvent &event);
    void appDidActivate(const std::optional<RunningApplication> &application, bool isActivation);
    void triggerCorrection(CorrectionShortcutAction action);

    bool autoCorrect() const;
    PhysicalKeyboardLayout physicalKeyboardLayout() const;
    TextTargetProviding &textTargetProvider();
    void reportStartFailure(const UserFacingErrorCatalog::CorrectionFailure &failure);
    void reportFailure(const QString &sentence);
    // Records a failed correction with `details` under `event` and tells the user.
    void reportFailure(const CorrectionFailureClassification &failure, const QUuid &correctionID,
                       QorvelDiagnosticDetails details,
                       QorvelDiagnosticEvent event = QorvelDiagnosticEvent::correctionFailed);
    void finishWithError(const QString &sentence, const QUuid &correctionID);
    // A paste reported unconfirmed that the text engine later saw land.
    struct UnconfirmedPaste {
        bool told = false;
        QUuid historyEntry;
        QorvelDiagnosticDetails details;
    };
    // The last correction paid for and not placed, which the pipeline keeps for a retry of its text:
    // a retry that gets it back is the same correction, and keeps its one history entry.
    struct UnplacedCorrection {
        QString original;
        CorrectionPipelineConfiguration configuration;
        // The result as the service gave it; the pipeline hands it back without its charge.
        QString correction;
        QList<CloudCorrectionModel> usedModels;
        QUuid historyEntry;
    };
    QUuid historyEntryFor(const QString &original, const CorrectionPipelineConfiguration &configuration,
                          const QorvelCorrectionResult &result) const;
    void reportLateLanding(const QUuid &correctionID, const TextCorrectionTarget &target, const QString &corrected,
                           const QList<CloudCorrectionModel> &usedModels, CorrectionWritingMode writingMode,
                           const std::optional<QString> &notice, const UnconfirmedPaste &unconfirmed);
    bool isCurrent(const QUuid &correctionID, const CancelToken &token) const;
    void record(QorvelDiagnosticEvent event, const std::optional<QUuid> &correlationID = std::nullopt,
                const std::optional<QorvelDiagnosticDetails> &details = std::nullopt);

    static QCoro::Task<void> runCorrection(QPointer<GlobalCorrectionService> self, QUuid correctionID,
                                           QString trigger, CorrectionPipelineConfiguration configuration,
                                           CancelToken token);
    static QCoro::Task<void> correctText(QPointer<GlobalCorrectionService> self, TextCorrectionTarget target,
                                         QUuid correctionID, CorrectionPipelineConfiguration configuration,
                                         QorvelDiagnosticDetails details, CancelToken token);

    Dependencies m_deps;
    std::unique_ptr<CorrectionPipeline> m_ownedPipeline;
    CorrectionPipeline *m_pipeline = nullptr;
    TextTargetProviding *m_injectedTextTargetProvider = nullptr;
    std::function<void(CorrectionStatus)> m_onStatusChange;
    CorrectionShortcutGesture m_gesture;
    std::unique_ptr<TextTargetProviding> m_defaultTextTargetProvider;

    bool m_isMonitoring = false;
    std::optional<CancelToken> m_correctionTask;
    // A correction being put into its field, paid for: what is kept of it should the application end
    // meanwhile (the changes made by then stand whole).
    struct Applying {
        QUuid id;
        QString original;
        QString corrected;
        QList<CloudCorrectionModel> usedModels;
        CorrectionWritingMode writingMode;
        QorvelDiagnosticDetails details;
        QUuid historyEntry;
    };
    std::optional<Applying> m_applying;
    void recordInterrupted(Applying applying);
    // Corrections whose coroutine has not returned yet (a stopped one may still be ending).
    int m_runningCorrections = 0;
    bool m_ending = false;
    std::optional<QUuid> m_activeCorrectionID;
    std::optional<CorrectionWritingMode> m_activeWritingMode;
    std::optional<UnplacedCorrection> m_unplaced;
    QMetaObject::Connection m_keyConnection;
};

} // namespace qorvel
