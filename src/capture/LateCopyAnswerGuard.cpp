#include "capture/LateCopyAnswerGuard.h"

#include "capture/PasteboardCopySession.h"
#include "core/Logging.h"
#include "platform/KeystrokePoster.h"
#include "platform/Pasteboard.h"

namespace qorvel {

QCoro::Task<void> LateCopyAnswerGuard::run(std::shared_ptr<PasteboardCopySession> session, int owed,
                                           KeystrokePoster &poster, Sleeper &sleeper, UptimeClock &clock,
                                           CancelToken token)
{
    Pasteboard &pasteboard = session->pasteboard();
    const quint64 keysBefore = poster.userKeyPresses();
    // Measured on the clock: on a loaded machine every pause lasts longer than asked.
    const double start = clock.now();
    for (;;) {
        const double elapsed = clock.now() - start;
        if (elapsed >= answerWindow || (owed == 0 && elapsed >= anyWriteWindow))
            co_return;
        const bool ranOut = co_await sleeper.sleepUnlessCancelled(pollInterval, token);
        if (!ranOut || token.isCancelled())
            co_return;
        const auto restored = session->restoredChangeCount();
        if (!restored || *restored == pasteboard.changeCount())
            continue;
        // The application answers our Copies in the order it got them, before any Copy of the user's
        // that came after: the first writes it makes while answers are owed are ours. Once the user
        // has typed, one may be their own Copy (an application with nothing selected never answers
        // ours): theirs to keep.
        const bool owedAnswer = owed > 0 && pasteboard.heldByFocusedApplication()
                             && poster.userKeyPresses() == keysBefore;
        if (!owedAnswer && clock.now() - start >= anyWriteWindow)
            co_return;
        if (owedAnswer)
            --owed;
        if (session->restoreAfterLateAnswer())
            qCInfo(logCategory("TextInsertion")) << "Restored the clipboard after a late Copy answer";
    }
}

} // namespace qorvel
