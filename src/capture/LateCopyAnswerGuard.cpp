#include "capture/LateCopyAnswerGuard.h"

#include "capture/PasteboardCopySession.h"
#include "core/Logging.h"
#include "platform/Pasteboard.h"

namespace qorvel {

QCoro::Task<void> LateCopyAnswerGuard::run(std::shared_ptr<PasteboardCopySession> session, int owed, Sleeper &sleeper,
                                           UptimeClock &clock, CancelToken token)
{
    Pasteboard &pasteboard = session->pasteboard();
    std::optional<qint64> restored = session->restoredChangeCount();
    if (!restored)
        co_return;
    // Our own keys are behind us: whatever the user does from here on is theirs.
    const quint64 mark = pasteboard.userActionMark();
    const std::optional<quint32> application = session->copiedApplication();
    // What an owed answer is undone to.
    PasteboardSnapshot users = session->snapshot();
    // Measured on the clock: on a loaded machine every pause lasts longer than asked.
    const double start = clock.now();
    for (;;) {
        const bool early = clock.now() - start < anyWriteWindow;
        if (owed == 0 && !early)
            co_return;
        const bool ranOut = co_await sleeper.sleepUnlessCancelled(early ? pollInterval : slowPollInterval, token);
        if (!ranOut || token.isCancelled())
            co_return;
        const qint64 seen = pasteboard.changeCount();
        if (seen == *restored)
            continue;
        // The application answers our Copies in the order it got them, before any Copy of the user's
        // that came after: the first writes it makes while answers are owed are ours, unless the user
        // did what copies there since (an application with nothing selected never answers ours).
        const std::optional<quint32> owner = pasteboard.ownerApplication();
        const bool byApplication = owner && (application ? owner == application : pasteboard.heldByFocusedApplication());
        const bool usersOwn = byApplication && pasteboard.userActedSince(mark, *owner, Pasteboard::UserAction::copy);
        if (usersOwn)
            co_return;
        if (owed > 0 && byApplication) {
            --owed;
            users.restore(pasteboard);
            restored = pasteboard.changeCount();
            qCInfo(logCategory("TextInsertion")) << "Restored the clipboard after a late Copy answer";
            continue;
        }
        if (clock.now() - start < anyWriteWindow) {
            users.restore(pasteboard);
            restored = pasteboard.changeCount();
            continue;
        }
        if (owed == 0)
            co_return;
        // Another program's content (a manager offering the user's content again, a copy made
        // elsewhere) is the user's from now on: an owed answer is undone to it.
        PasteboardSnapshot now = co_await PasteboardSnapshot::capture(pasteboard);
        if (token.isCancelled())
            co_return;
        if (pasteboard.changeCount() == seen) {
            users = std::move(now);
            restored = seen;
        }
    }
}

} // namespace qorvel
