#include "correction/engine/GlobalCorrectionService.h"

#include "accounts/QorvelAuthService.h"
#include "capture/ChromeAccessibilityReadiness.h"
#include "capture/TextInsertionEngine.h"
#include "core/Clock.h"
#include "core/Sleeper.h"
#include "core/UserDefaults.h"
#include "correction/engine/CorrectionToastPresenting.h"
#include "correction/history/QorvelCorrectionHistory.h"
#include "correction/trigger/CorrectionShortcutCapture.h"
#include "foundation/QorvelDiagnostics.h"
#include "platform/Announcer.h"
#include "platform/ApplicationActivity.h"
#include "platform/InputPermission.h"
#include "platform/KeyboardLayout.h"
#include "platform/KeystrokePoster.h"
#include "platform/Pasteboard.h"
#include "platform/SecureInput.h"
#include "platform/Workspace.h"
#include "platform/KeyEventSource.h"

#include <QCoreApplication>

namespace qorvel {

// Kept apart from the engine so that tests, which inject every collaborator, never link the system's.
GlobalCorrectionService::Dependencies GlobalCorrectionService::Dependencies::system()
{
    static CorrectionToastControllerPresenter toast(CorrectionToastController::shared());
    // Made now rather than at the first correction: keys an earlier run left mapped when it crashed go
    // back to the keyboard at launch.
    KeystrokePoster::system();
    return Dependencies{
        .keyEvents = KeyEventSource::system(),
        .activity = ApplicationActivity::system(),
        .permission = InputPermission::system(),
        .defaults = UserDefaults::shared(),
        .clock = UptimeClock::system(),
        .sleeper = Sleeper::system(),
        .toast = toast,
        .announcer = Announcer::system(),
        .keyboardLayout = KeyboardLayout::system(),
        .secureInput = SecureInput::system(),
        .shortcutCapture = CorrectionShortcutCapture::shared(),
        .record =
            [](QorvelDiagnosticEvent event, const std::optional<QUuid> &correlationID,
               const std::optional<QorvelDiagnosticDetails> &details) {
                QorvelDiagnostics::shared().record(event, correlationID, details);
            },
        .appendHistory =
            [](const QString &originalText, const QString &correctedText,
               const QList<CloudCorrectionModel> &cloudModels, CorrectionWritingMode writingMode,
               const QUuid &entryID) {
                return QorvelCorrectionHistory::shared().append(originalText, correctedText, cloudModels, writingMode,
                                                                entryID);
            },
        .prewarm =
            [](const RunningApplication &application) {
                ChromeAccessibilityReadiness::shared().prewarmIfKnown(application);
            },
        .sessionScope =
            [] {
                const auto &session = QorvelAuthService::shared().session();
                return session ? session->correctionResumeScope() : std::nullopt;
            },
        .makeTextEngine =
            [](std::function<PhysicalKeyboardLayout()> keyboardLayout) -> std::unique_ptr<TextTargetProviding> {
            return std::make_unique<TextInsertionEngine>(
                std::move(keyboardLayout),
                TextInsertionEngine::Dependencies{.pasteboard = Pasteboard::system(),
                                                  .primarySelection = Pasteboard::primarySelection(),
                                                  .keystrokePoster = KeystrokePoster::system(),
                                                  .keyboardLayout = KeyboardLayout::system(),
                                                  .workspace = Workspace::system(),
                                                  .readiness = ChromeAccessibilityReadiness::shared(),
                                                  .secureInput = SecureInput::system(),
                                                  .sleeper = Sleeper::system(),
                                                  .clock = UptimeClock::system(),
                                                  .ownProcessIdentifier = qint32(QCoreApplication::applicationPid())});
        },
        .observeSession =
            [](QObject *context, std::function<void()> changed) {
                QObject::connect(&QorvelAuthService::shared(), &QorvelAuthService::sessionChanged, context,
                                 std::move(changed));
            },
    };
}

} // namespace qorvel
