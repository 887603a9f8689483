#include "correction/engine/GlobalCorrectionService.h"

#include "capture/InputControlPermissions.h"
#include "capture/KeyboardLayoutDiagnostics.h"
#include "core/Clock.h"
#include "core/Logging.h"
#include "core/Preferences.h"
#include "core/Sleeper.h"
#include "correction/engine/CorrectionToastPresenting.h"
#include "correction/pipeline/CorrectionPipeline.h"
#include "correction/trigger/CorrectionShortcutCapture.h"
#include "correction/trigger/CorrectionShortcutPreferences.h"
#include "model/CorrectionTextIntegrity.h"
#include "platform/ApplicationActivity.h"
#include "platform/InputPermission.h"
#include "ui/QorvelAccessibility.h"

#include <algorithm>

namespace qorvel {

namespace {

const QLoggingCategory &monitoringLog()
{
    return logCategory("InputMonitoring");
}

using Failure = UserFacingErrorCatalog::CorrectionFailure;

// How often an ending application looks whether the correction under way has ended, in seconds.
constexpr double exitPoll = 0.02;

std::optional<QString> routingNotice(const QorvelCorrectionResult &result)
{
    return result.routing ? result.routing->discreetNotice() : std::nullopt;
}

} // namespace

GlobalCorrectionService::GlobalCorrectionService(CloudCorrectionProviding &cloudService,
                                                 CorrectionPipeline *correctionPipeline,
                                                 TextTargetProviding *textTargetProvider,
                                                 std::function<void(CorrectionStatus)> onStatusChange,
                                                 Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies)), m_injectedTextTargetProvider(textTargetProvider),
      m_onStatusChange(std::move(onStatusChange)),
      m_gesture({.defaults = m_deps.defaults,
                 .clock = m_deps.clock,
                 .sleeper = m_deps.sleeper,
                 .shortcutCapture = m_deps.shortcutCapture,
                 .isMonitoring = [this] { return m_isMonitoring; },
                 .autoCorrect = [this] { return autoCorrect(); },
                 .onAction = [this](CorrectionShortcutAction action) { triggerCorrection(action); }})
{
    if (correctionPipeline) {
        m_pipeline = correctionPipeline;
    } else {
        m_ownedPipeline = std::make_unique<CorrectionPipeline>(cloudService, cloudChunkCharacters,
                                                               m_deps.sessionScope, retentionSeconds, m_deps.clock,
                                                               m_deps.sleeper);
        m_pipeline = m_ownedPipeline.get();
    }

    // Kept partial and refused results never outlive a change of user or server session.
    if (m_deps.observeSession) {
        auto lastScope = std::make_shared<std::optional<std::optional<QString>>>();
        auto rescope = [this, lastScope] {
            std::optional<QString> scope = m_deps.sessionScope ? m_deps.sessionScope() : std::nullopt;
            if (*lastScope && **lastScope == scope)
                return;
            *lastScope = std::move(scope);
            m_pipeline->discardResumeState();
            m_unplaced.reset();
        };
        rescope();
        m_deps.observeSession(this, rescope);
    }

    connect(&m_deps.defaults, &UserDefaults::changed, this, [this] { m_gesture.synchronizePreferences(); });
    connect(&m_deps.activity, &ApplicationActivity::applicationActivated, this,
            [this](const std::optional<RunningApplication> &application) { appDidActivate(application, true); });
    connect(&m_deps.activity, &ApplicationActivity::willSleep, this,
            [this] { appDidActivate(std::nullopt, false); });
    m_deps.activity.start();
    m_keyConnection = connect(&m_deps.keyEvents, &KeyEventSource::keyEvent, this,
                              [this](const KeyEvent &event) { handleKeyEvent(event); });
}

GlobalCorrectionService::~GlobalCorrectionService()
{
    if (m_applying)
        recordInterrupted(*m_applying);
    // A correction still waiting ends its waits rather than outliving the engine.
    if (m_correctionTask)
        m_correctionTask->cancel();
    if (m_isMonitoring)
        m_deps.keyEvents.stop();
}

void GlobalCorrectionService::recordInterrupted(Applying applying)
{
    // The application ends (Quit, a SIGTERM) while a paid correction is put into its field: the record
    // says so, and the history keeps the correction to be copied.
    applying.details.reason = QStringLiteral("interrupted");
    record(QorvelDiagnosticEvent::correctionFailed, applying.id, applying.details);
    if (m_deps.appendHistory)
        m_deps.appendHistory(applying.original, applying.corrected, applying.usedModels, applying.writingMode,
                             applying.historyEntry);
    qCInfo(monitoringLog) << "Correction interrupted while it was put into its field";
}

bool GlobalCorrectionService::autoCorrect() const
{
    return Preferences::autoCorrect.read(m_deps.defaults);
}

PhysicalKeyboardLayout GlobalCorrectionService::physicalKeyboardLayout() const
{
    return PhysicalKeyboardLayouts::storedValue(Preferences::physicalKeyboardLayout.stored(m_deps.defaults));
}

TextTargetProviding &GlobalCorrectionService::textTargetProvider()
{
    if (m_injectedTextTargetProvider)
        return *m_injectedTextTargetProvider;
    if (!m_defaultTextTargetProvider) {
        QPointer<GlobalCorrectionService> self(this);
        m_defaultTextTargetProvider = m_deps.makeTextEngine([self] {
            return self ? self->physicalKeyboardLayout() : PhysicalKeyboardLayout::automatic;
        });
    }
    return *m_defaultTextTargetProvider;
}

void GlobalCorrectionService::record(QorvelDiagnosticEvent event, const std::optional<QUuid> &correlationID,
                                     const std::optional<QorvelDiagnosticDetails> &details)
{
    if (m_deps.record)
        m_deps.record(event, correlationID, details);
}

// MARK: monitoring

bool GlobalCorrectionService::startMonitoring()
{
    if (m_isMonitoring)
        return true;
    const InputPermissionBlocker blocker = m_deps.permission.blocker();
    if (!InputPermission::allowsKeyWatching(blocker)) {
        record(QorvelDiagnosticEvent::inputPermissionMissing);
        qCCritical(monitoringLog) << "Correction monitoring cannot start because an input permission is missing";
        reportStartFailure(Failure::inputPermissionsMissing());
        return false;
    }
    if (!m_deps.keyEvents.start()) {
        record(QorvelDiagnosticEvent::monitoringFailed);
        qCCritical(monitoringLog) << "Linux refused to create the correction keyboard event tap";
        reportStartFailure(Failure::keyboardMonitoringUnavailable());
        return false;
    }
    m_isMonitoring = true;
    Q_EMIT isMonitoringChanged(true);
    record(QorvelDiagnosticEvent::monitoringStarted);
    qCInfo(monitoringLog) << "Correction trigger monitoring started";
    // Only the session's accessibility switch (or its bus) is missing, which can come back at any
    // moment: the key is watched all the same, so that each press says what is missing (nothing is
    // sent) and the first press after the switch is back corrects.
    if (blocker != InputPermissionBlocker::none) {
        record(QorvelDiagnosticEvent::inputPermissionMissing);
        qCWarning(monitoringLog) << "Correction triggers are refused until the missing input permission is granted";
    }
    return true;
}

void GlobalCorrectionService::stopMonitoring()
{
    if (!m_isMonitoring)
        return;
    m_deps.keyEvents.stop();
    m_isMonitoring = false;
    Q_EMIT isMonitoringChanged(false);
    m_gesture.reset();
    record(QorvelDiagnosticEvent::monitoringStopped);
    if (m_correctionTask)
        m_correctionTask->cancel();
    m_correctionTask.reset();
    m_activeCorrectionID.reset();
    m_deps.toast.forceDismiss();
    if (m_onStatusChange)
        m_onStatusChange(CorrectionStatus::idle);
}

void GlobalCorrectionService::reportStartFailure(const Failure &failure)
{
    reportFailure(UserFacingErrorCatalog::correction(failure));
}

void GlobalCorrectionService::handleKeyEvent(const KeyEvent &event)
{
    if (m_isMonitoring)
        m_gesture.handle(event);
}

void GlobalCorrectionService::appDidActivate(const std::optional<RunningApplication> &application,
                                             bool isActivation)
{
    m_gesture.reset();
    // A permission withdrawn while monitoring runs is not asked of the application in its place.
    if (isActivation && m_isMonitoring && autoCorrect() && application && m_deps.prewarm
        && InputControlPermissions::areGranted(m_deps.permission))
        m_deps.prewarm(*application);
}

// MARK: one correction

QString GlobalCorrectionService::triggerLabel(CorrectionShortcutAction action,
                                              const QList<CorrectionShortcutBinding> &bindings)
{
    const auto match = std::find_if(bindings.begin(), bindings.end(),
                                    [action](const CorrectionShortcutBinding &b) { return b.action == action; });
    const CorrectionShortcutBinding *binding
        = match != bindings.end() ? &*match : (bindings.isEmpty() ? nullptr : &bindings.first());
    const bool isKey = binding && binding->trigger.kind == CorrectionTriggerKind::keyDown;
    return (isKey ? QStringLiteral("key") : QStringLiteral("modifier"))
        + (action == CorrectionShortcutAction::primary ? QStringLiteral("_primary") : QStringLiteral("_alternate"));
}

void GlobalCorrectionService::triggerCorrection(CorrectionShortcutAction action)
{
    if (m_ending)
        return;
    if (isCorrectionRunning()) {
        qCDebug(monitoringLog) << "Correction trigger ignored because a correction is already in progress";
        m_deps.toast.showProcessing(m_activeWritingMode);
        return;
    }
    // The user may turn the accessibility switch off at any moment, and monitoring goes on while it
    // is off: each press says what is missing, and nothing is sent.
    if (!InputControlPermissions::areGranted(m_deps.permission)) {
        record(QorvelDiagnosticEvent::inputPermissionMissing);
        qCWarning(monitoringLog) << "Correction refused because an input permission is missing";
        reportStartFailure(Failure::inputPermissionsMissing());
        return;
    }
    const UserDefaults &defaults = m_deps.defaults;
    const auto configuration = CorrectionPipelineConfiguration::fromPreferences(defaults, action);
    qCInfo(monitoringLog, "Correction requested: action=%s, mode=%s", qUtf8Printable(action.name()),
           qUtf8Printable(configuration.writingMode.rawValue()));

    m_activeWritingMode = configuration.writingMode;
    const QUuid correctionID = QUuid::createUuid();
    record(QorvelDiagnosticEvent::correctionStarted, correctionID);
    m_activeCorrectionID = correctionID;
    if (m_onStatusChange)
        m_onStatusChange(CorrectionStatus::processing);
    m_deps.toast.showProcessing(configuration.writingMode);

    const QString trigger = triggerLabel(action, CorrectionShortcutPreferences::bindings(defaults));
    CancelToken token;
    m_correctionTask = token;
    ++m_runningCorrections;
    runCorrection(QPointer<GlobalCorrectionService>(this), correctionID, trigger, configuration, token);
}

bool GlobalCorrectionService::isCurrent(const QUuid &correctionID, const CancelToken &token) const
{
    return !token.isCancelled() && m_activeCorrectionID == correctionID;
}

QCoro::Task<void> GlobalCorrectionService::runCorrection(QPointer<GlobalCorrectionService> self, QUuid correctionID,
                                                         QString trigger,
                                                         CorrectionPipelineConfiguration configuration,
                                                         CancelToken token)
{
    struct Running {
        QPointer<GlobalCorrectionService> self;
        ~Running()
        {
            if (self)
                --self->m_runningCorrections;
        }
    } running{self};
    if (!self)
        co_return;
    const double captureStart = self->m_deps.clock.now();
    const TextCorrectionCaptureResult capture = co_await self->textTargetProvider().captureTarget(token);
    if (!self || !self->isCurrent(correctionID, token))
        co_return;

    QorvelDiagnosticDetails details;
    details.captureMS = QorvelDiagnosticDetails::milliseconds(captureStart, self->m_deps.clock);
    details.trigger = trigger;
    details.keyboardLayout = KeyboardLayoutDiagnostics::currentIdentifier(self->m_deps.keyboardLayout);
    details.secureInput = KeyboardLayoutDiagnostics::isSecureInputActive(self->m_deps.secureInput);

    if (const auto *failure = capture.asFailure()) {
        const CorrectionFailureClassification classified = classifyCorrectionFailure(*failure);
        details.reason = classified.cause.reason;
        details.targetApp = failure->detail.appBundleIdentifier;
        noteCaptureDiagnostics(details, failure->detail.diagnostics);
        self->record(QorvelDiagnosticEvent::correctionCaptureUnavailable, correctionID, details);
        self->finishWithError(classified.sentence(), correctionID);
        co_return;
    }
    const TextCorrectionTarget target = *capture.asTarget();
    details.targetApp = target.appBundleIdentifier;
    details.captureMode = target.captureMode();
    details.textLength = QorvelDiagnosticDetails::lengthRange(target.text);
    noteCaptureDiagnostics(details, target.diagnostics);
    co_await correctText(self, target, correctionID, configuration, details, token);
}

QCoro::Task<void> GlobalCorrectionService::correctText(QPointer<GlobalCorrectionService> self,
                                                       TextCorrectionTarget target, QUuid correctionID,
                                                       CorrectionPipelineConfiguration configuration,
                                                       QorvelDiagnosticDetails details, CancelToken token)
{
    if (!self || !self->isCurrent(correctionID, token))
        co_return;
    // However this ends, the engine is free again, unless a newer correction already took over.
    struct Release {
        QPointer<GlobalCorrectionService> self;
        QUuid correctionID;
        ~Release()
        {
            if (self && self->m_activeCorrectionID == correctionID) {
                self->m_correctionTask.reset();
                self->m_activeCorrectionID.reset();
            }
        }
    } release{self, correctionID};

    const double requestStart = self->m_deps.clock.now();
    std::optional<QorvelCorrectionResult> result;
    std::exception_ptr error;
    try {
        result = co_await self->m_pipeline->correct(target.text, configuration, token);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    details.correctionMS = QorvelDiagnosticDetails::milliseconds(requestStart, self->m_deps.clock);

    if (error) {
        const CorrectionFailureClassification failure = classifyCorrectionFailure(error);
        if (failure.cancelled) {
            self->record(QorvelDiagnosticEvent::correctionCancelled, correctionID, details);
            qCDebug(monitoringLog) << "Superseded correction cancelled";
            // A stop has already dismissed the toast and reported idle. A run the pipeline dropped on
            // its own (the signed-in session changed) would leave the processing toast up for good.
            if (self->isCurrent(correctionID, token)) {
                self->m_deps.toast.forceDismiss();
                if (self->m_onStatusChange)
                    self->m_onStatusChange(CorrectionStatus::idle);
            }
            co_return;
        }
        if (!self->isCurrent(correctionID, token))
            co_return;
        self->reportFailure(failure, correctionID, details);
        qCCritical(monitoringLog, "Correction failed: %s", qUtf8Printable(failure.description));
        co_return;
    }

    // Nothing may show once the correction was stopped, this branch included.
    if (!self->isCurrent(correctionID, token))
        co_return;
    if (!result) {
        self->reportFailure(unavailableResultFailure(), correctionID, details);
        co_return;
    }

    const QString corrected = CorrectionTextIntegrity::normalizedCorrection(result->correction, target.text);
    if (corrected == target.text) {
        self->textTargetProvider().restoreSelectionAfterUnchangedCorrection(target);
        self->record(QorvelDiagnosticEvent::correctionUnchanged, correctionID, details);
        qCInfo(monitoringLog) << "Correction completed; changed=false";
        self->m_deps.toast.showSuccess(routingNotice(*result), configuration.writingMode);
        if (self->m_onStatusChange)
            self->m_onStatusChange(CorrectionStatus::success);
        co_return;
    }

    const double applyStart = self->m_deps.clock.now();
    const QUuid historyEntry = self->historyEntryFor(target.text, configuration, *result);
    const auto keepInHistory = [&self, &target, &corrected, &result, &configuration, &historyEntry] {
        return self->m_deps.appendHistory
            && self->m_deps.appendHistory(target.text, corrected, result->usedModels, configuration.writingMode,
                                          historyEntry);
    };
    // A paste told unconfirmed may land seconds later: it is then told as the success it is.
    const auto unconfirmed = std::make_shared<UnconfirmedPaste>();
    const std::function<void()> landedLate = [self, correctionID, target, corrected, configuration,
                                              usedModels = result->usedModels, notice = routingNotice(*result),
                                              unconfirmed] {
        if (self && unconfirmed->told)
            self->reportLateLanding(correctionID, target, corrected, usedModels, configuration.writingMode, notice,
                                    *unconfirmed);
    };
    self->m_applying = Applying{correctionID, target.text, corrected, result->usedModels, configuration.writingMode,
                                details, historyEntry};
    const TextCorrectionApplicationResult applied
        = co_await self->textTargetProvider().applyCorrection(target, corrected, token, landedLate);
    if (self && self->m_ending && !TextCorrectionApplicationResults::isPasted(applied)) {
        // Stopped at its next step because the application ends: said as such, not as the field's doing.
        self->recordInterrupted(*self->m_applying);
        self->m_applying.reset();
        co_return;
    }
    if (self)
        self->m_applying.reset();
    if (!self || !self->isCurrent(correctionID, token))
        co_return;
    details.applyMS = QorvelDiagnosticDetails::milliseconds(applyStart, self->m_deps.clock);

    if (!TextCorrectionApplicationResults::isPasted(applied)) {
        // Retrying the unchanged text soon then costs nothing.
        const bool retained = self->m_pipeline->retainUnappliedResult(*result, target.text, configuration);
        if (retained)
            self->m_unplaced
                = UnplacedCorrection{target.text, configuration, result->correction, result->usedModels, historyEntry};
        else
            self->m_unplaced.reset();
        CorrectionFailureClassification failure = classifyCorrectionFailure(applied);
        if (applied == TextCorrectionApplicationResult::pasteUnconfirmed) {
            // Sent but not confirmed: it may have landed, or not. Paid for, it stays within reach: the
            // history keeps it to be copied, or else a retry of the unchanged text pastes it, and the
            // sentence says which.
            const bool inHistory = keepInHistory();
            using Kept = Failure::Kept;
            failure.catalogueCase
                = Failure::pasteUnconfirmed(inHistory ? Kept::history : (retained ? Kept::retry : Kept::nowhere));
            qCInfo(monitoringLog) << "Correction pasted, but the focused target did not confirm it";
            self->reportFailure(failure, correctionID, details, QorvelDiagnosticEvent::correctionFailed);
            *unconfirmed = {true, historyEntry, details};
            co_return;
        }
        if (TextCorrectionApplicationResults::isPartlyApplied(applied)) {
            // Some words changed, others not: the field no longer reads as the text sent, so the
            // history keeps the correction to be copied.
            const bool inHistory = keepInHistory();
            using Result = TextCorrectionApplicationResult;
            const auto by = applied == Result::partlyAppliedLayoutChanged  ? Failure::StoppedBy::layout
                          : applied == Result::partlyAppliedFieldRefused   ? Failure::StoppedBy::field
                          : applied == Result::partlyAppliedTextChanged    ? Failure::StoppedBy::textChanged
                                                                           : Failure::StoppedBy::user;
            failure.catalogueCase
                = Failure::partlyApplied(inHistory ? Failure::Kept::history : Failure::Kept::nowhere, by);
            qCInfo(monitoringLog) << "Correction stopped part way";
            self->reportFailure(failure, correctionID, details, QorvelDiagnosticEvent::correctionFailed);
            co_return;
        }
        if (applied == TextCorrectionApplicationResult::changeTakenBack) {
            // Paid for, and the field refused it as made: the history keeps it to be copied.
            const bool inHistory = keepInHistory();
            failure.catalogueCase = Failure::changeTakenBack(inHistory ? Failure::Kept::history : Failure::Kept::nowhere);
            qCInfo(monitoringLog) << "Correction not placed: the field took a change otherwise, and it was taken back";
            self->reportFailure(failure, correctionID, details, QorvelDiagnosticEvent::correctionFailed);
            co_return;
        }
        if (applied == TextCorrectionApplicationResult::formattingNotKept) {
            // Paid for and not placed: the history keeps it to be copied.
            const bool inHistory = keepInHistory();
            failure.catalogueCase = Failure::formattingNotKept(inHistory ? Failure::Kept::history : Failure::Kept::nowhere);
            qCInfo(monitoringLog) << "Correction not pasted: it cannot be placed without changing the field's formatting";
            self->reportFailure(failure, correctionID, details, QorvelDiagnosticEvent::correctionFailed);
            co_return;
        }
        qCInfo(monitoringLog) << "Correction discarded because the focused target changed";
        self->reportFailure(failure, correctionID, details, QorvelDiagnosticEvent::correctionTargetChanged);
        co_return;
    }

    // A terminal inserts at its cursor: the toast says so rather than showing a replacement.
    const auto notice = TextCorrectionApplicationResults::successNotice(applied, target.diagnostics.clipboardForms);
    self->m_deps.toast.show(target.text, corrected, notice ? notice : routingNotice(*result), configuration.writingMode);
    keepInHistory();
    if (self->m_unplaced && self->m_unplaced->historyEntry == historyEntry)
        self->m_unplaced.reset();
    self->record(QorvelDiagnosticEvent::correctionSucceeded, correctionID, details);
    qCInfo(monitoringLog) << "Correction completed; changed=true";
    if (self->m_onStatusChange)
        self->m_onStatusChange(CorrectionStatus::success);
}

void GlobalCorrectionService::reportLateLanding(const QUuid &correctionID, const TextCorrectionTarget &target,
                                                const QString &corrected, const QList<CloudCorrectionModel> &usedModels,
                                                CorrectionWritingMode writingMode, const std::optional<QString> &notice,
                                                const UnconfirmedPaste &unconfirmed)
{
    QorvelDiagnosticDetails details = unconfirmed.details;
    details.reason = QStringLiteral("paste_landed_late");
    record(QorvelDiagnosticEvent::correctionSucceeded, correctionID, details);
    qCInfo(monitoringLog) << "Correction landed after it was reported unconfirmed; changed=true";
    // Under its own entry: an unconfirmed correction may be in the history already.
    if (m_deps.appendHistory)
        m_deps.appendHistory(target.text, corrected, usedModels, writingMode, unconfirmed.historyEntry);
    // A newer correction owns the toast and the status now.
    if (isCorrectionRunning())
        return;
    const auto terminalNotice = target.isTerminal
        ? TextCorrectionApplicationResults::successNotice(TextCorrectionApplicationResult::insertedAtCursor)
        : std::nullopt;
    m_deps.toast.show(target.text, corrected, terminalNotice ? terminalNotice : notice, writingMode);
    if (m_onStatusChange)
        m_onStatusChange(CorrectionStatus::success);
}

QUuid GlobalCorrectionService::historyEntryFor(const QString &original,
                                               const CorrectionPipelineConfiguration &configuration,
                                               const QorvelCorrectionResult &result) const
{
    if (m_unplaced && m_unplaced->original == original && m_unplaced->configuration == configuration
        && m_unplaced->correction == result.correction && m_unplaced->usedModels == result.usedModels)
        return m_unplaced->historyEntry;
    return QUuid::createUuid();
}

void GlobalCorrectionService::reportFailure(const QString &sentence)
{
    m_deps.toast.showError(sentence);
    QorvelAccessibility::announce(QStringLiteral("Correction failed. ") + sentence, AnnouncementPriority::high,
                                  m_deps.announcer);
    if (m_onStatusChange)
        m_onStatusChange(CorrectionStatus::error);
}

void GlobalCorrectionService::reportFailure(const CorrectionFailureClassification &failure, const QUuid &correctionID,
                                            QorvelDiagnosticDetails details, QorvelDiagnosticEvent event)
{
    details.reason = failure.cause.reason;
    details.httpStatus = failure.cause.httpStatus;
    record(event, correctionID, details);
    reportFailure(failure.sentence());
}

void GlobalCorrectionService::finishWithError(const QString &sentence, const QUuid &correctionID)
{
    if (m_activeCorrectionID != correctionID)
        return;
    m_correctionTask.reset();
    m_activeCorrectionID.reset();
    reportFailure(sentence);
}

QCoro::Task<void> GlobalCorrectionService::finishForExit(double boundSeconds)
{
    QPointer<GlobalCorrectionService> self(this);
    m_ending = true;
    if (m_runningCorrections > 0 && !m_applying && m_correctionTask)
        m_correctionTask->cancel();
    const double deadline = m_deps.clock.now() + boundSeconds;
    while (self && self->m_runningCorrections > 0 && self->m_deps.clock.now() < deadline) {
        // Also once a correction reaches its field meanwhile (its request answered as it was cancelled).
        if (self->m_applying)
            self->textTargetProvider().endAfterCurrentStep();
        co_await self->m_deps.sleeper.sleep(exitPoll);
    }
    if (!self)
        co_return;
    if (m_runningCorrections > 0)
        qCWarning(monitoringLog) << "The application ends while a correction is still under way";
    if (m_injectedTextTargetProvider || m_defaultTextTargetProvider)
        co_await textTargetProvider().finishPendingWork();
}

} // namespace qorvel
