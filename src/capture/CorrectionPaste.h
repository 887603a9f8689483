#pragma once

#include "capture/CommandKeystrokes.h"
#include "capture/KeyboardCopy.h"
#include "capture/PasteRestoreScheduler.h"
#include "core/Sleeper.h"
#include "platform/Pasteboard.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace qorvel {

// What became of a paste.
enum class PasteOutcome {
    // Nothing was pasted: the round was cancelled, or the keystroke could not be sent.
    notSent,
    // The focused application fetched our item.
    taken,
    // The keystroke was sent, but the focused application never fetched our item in time.
    notTaken,
};

// Pastes a correction through a paste item of our own on the round's clipboard, and puts the
// user's content back once the focused application has fetched the item.
class CorrectionPaste {
public:
    // Between the paste keystroke and the first look for the application's fetch, in seconds.
    static constexpr double pastePause = 0.035;
    // How long the application has to fetch our item (a loaded browser asks after a second and
    // more), and how often we look.
    static constexpr double fetchBound = 3.0;
    static constexpr double fetchPoll = 0.01;
    // How long after the restore a clipboard manager's copy of our text is still put back: a manager
    // that keeps the selections in step looks at them every half second, seconds later on a loaded
    // machine. A copy made in the focused application is the user's and ends the watch at once.
    static constexpr double managerEchoWindow = 5.0;

    CorrectionPaste(CommandKeystrokes &keys, Sleeper &sleeper);

    // The clipboard comes back `restoreDelay` seconds after the fetch, or at once when the item was
    // never fetched (or the keystroke not sent). With `seenUserKeyPresses`, nothing is pasted once
    // the user has pressed a key since then. `rich`: the text as the field's rich content, offered
    // beside it.
    QCoro::Task<PasteOutcome> paste(QString text, CopyRound copy, double restoreDelay, QList<EditingStep> steps,
                                    std::optional<quint64> seenUserKeyPresses, PasteboardValues rich = {});

    // A restore still pending from the last paste runs now, so a new snapshot is the user's; the
    // watch for a manager's copy ends, so the next Copy's answer stays.
    void flushRestore()
    {
        m_restore.flush();
        m_echoWatch->cancel();
    }
    bool hasPendingRestore() const { return m_restore.isPending(); }

private:
    CommandKeystrokes &m_keys;
    Sleeper &m_sleeper;
    PasteRestoreScheduler m_restore;
    // The watch after the last restore; shared with it, since a restore may run after we are gone.
    std::shared_ptr<CancelToken> m_echoWatch = std::make_shared<CancelToken>();
};

} // namespace qorvel
