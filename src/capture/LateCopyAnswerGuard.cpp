#include "capture/LateCopyAnswerGuard.h"

#include "capture/ClipboardChangeWait.h"
#include "capture/CorrectionPaste.h"
#include "capture/PasteboardCopySession.h"
#include "capture/TransientPasteboardWrite.h"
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
    // The texts of the answers undone: a clipboard manager copying one of them onto the clipboard
    // (one that keeps the selections in step does, on its next look) is undone too, for a while.
    TransientPasteboardWrite answered;
    answered.copiedTexts = session->copiedTexts();
    std::optional<double> lastUndone;
    // Measured on the clock: on a loaded machine every pause lasts longer than asked.
    const double start = clock.now();
    for (;;) {
        const bool early = clock.now() - start < anyWriteWindow;
        const bool echo = lastUndone && clock.now() - *lastUndone < CorrectionPaste::managerEchoWindow;
        if (owed == 0 && !early && !echo)
            co_return;
        // In the first moments any write is looked for often; later, the next one is waited for.
        // Plain statements, not one conditional of two awaits: GCC 12 frees that temporary too early.
        bool goOn = false;
        if (early)
            goOn = co_await sleeper.sleepUnlessCancelled(pollInterval, token);
        else
            goOn = co_await waitForClipboardEvent(pasteboard, sleeper, slowPollInterval, token);
        if (!goOn || token.isCancelled())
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
        bool undo = false;
        if (owed > 0 && byApplication) {
            const std::optional<QString> text = co_await pasteboard.readString();
            if (token.isCancelled())
                co_return;
            if (pasteboard.changeCount() != seen)
                continue;
            if (text && !text->isEmpty())
                answered.copiedTexts.append(*text);
            --owed;
            lastUndone = clock.now();
            qCInfo(logCategory("TextInsertion")) << "Restored the clipboard after a late Copy answer";
            undo = true;
        } else if (clock.now() - start < anyWriteWindow) {
            undo = true;
        } else if (echo || owed > 0) {
            const bool managersCopy = co_await answered.isManagersCopy(pasteboard);
            if (token.isCancelled())
                co_return;
            if (pasteboard.changeCount() != seen)
                continue;
            undo = managersCopy;
        }
        if (undo) {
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
