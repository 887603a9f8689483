#include "correction/engine/GlobalCorrectionService.h"

#include "capture/ChromeAccessibilityReadiness.h"
#include "capture/TextInsertionEngine.h"
#include "core/Clock.h"
#include "core/Sleeper.h"
#include "core/UserDefaults.h"
#include "correction/engine/CorrectionToastPresenting.h"
#include "correction/history/QorvelCorrectionHistory.h"
#include "foundation/QorvelDiagnostics.h"
#include "platform/Announcer.h"
#include "platform/ApplicationActivity.h"
#include "platform/InputPermission.h"
#include "platform/KeyboardLayout.h"
#include "platform/KeystrokePoster.h"
#include "platform/Pasteboard.h"
#include "platform/SecureInput.h"
#include "platform/Workspace.h"
#include "platform/linux/X11KeyEventSource.h"

#include <QCoreApplication>

namespace qorvel {

// Kept apart from the engine so that tests, which inject every collaborator, never link the system's.
GlobalCorrectionService::Dependencies GlobalCorrectionService::Dependencies::system()
{
    static X11KeyEventSource keyEvents;
    static CorrectionToastControllerPresenter toast(CorrectionToastController::shared());
    return Dependencies{
        keyEvents,
        ApplicationActivity::system(),
        InputPermission::system(),
        UserDefaults::shared(),
        SystemUptimeClock::shared(),
        TimerSleeper::shared(),
        toast,
        Announcer::system(),
        KeyboardLayout::system(),
        SecureInput::system(),
        [](QorvelDiagnosticEvent event, const std::optional<QUuid> &correlationID,
           const std::optional<QorvelDiagnosticDetails> &details) {
            QorvelDiagnostics::shared().record(event, correlationID, details);
        },
        [](const QString &originalText, const QString &correctedText, const QList<CloudCorrectionModel> &cloudModels,
           CorrectionWritingMode writingMode) {
            QorvelCorrectionHistory::shared().append(originalText, correctedText, cloudModels, writingMode);
        },
        [](const RunningApplication &application) { ChromeAccessibilityReadiness::shared().prewarmIfKnown(application); },
        // Nobody can sign in yet: every kept result is unscoped.
        [] { return std::optional<QString>(); },
        [](std::function<PhysicalKeyboardLayout()> keyboardLayout) -> std::unique_ptr<TextTargetProviding> {
            return std::make_unique<TextInsertionEngine>(
                std::move(keyboardLayout),
                TextInsertionEngine::Dependencies{Pasteboard::system(), KeystrokePoster::system(),
                                                  KeyboardLayout::system(), Workspace::system(),
                                                  ChromeAccessibilityReadiness::shared(), SecureInput::system(),
                                                  TimerSleeper::shared(), SystemUptimeClock::shared(),
                                                  qint32(QCoreApplication::applicationPid())});
        },
    };
}

} // namespace qorvel
