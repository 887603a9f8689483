#pragma once

#include "capture/CommandKeystrokes.h"
#include "capture/KeyboardCopy.h"
#include "capture/PasteRestoreScheduler.h"
#include "core/Sleeper.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace qorvel {

// Pastes a correction through a paste item of our own on the round's clipboard, and plans putting
// the user's content back once the target has had time to take the item.
class CorrectionPaste {
public:
    // Between the paste keystroke and planning the restore, in seconds.
    static constexpr double pastePause = 0.035;

    CorrectionPaste(CommandKeystrokes &keys, Sleeper &sleeper);

    // False when the round is cancelled (nothing is written) or the keystroke was not sent (the
    // clipboard is put back at once). With `seenUserKeyPresses`, nothing is pasted once the user has
    // pressed a key since then.
    QCoro::Task<bool> paste(QString text, CopyRound copy, double restoreDelay, QList<EditingStep> steps,
                            std::optional<quint64> seenUserKeyPresses);

    // A restore still pending from the last paste runs now, so a new snapshot is the user's.
    void flushRestore() { m_restore.flush(); }
    bool hasPendingRestore() const { return m_restore.isPending(); }

private:
    CommandKeystrokes &m_keys;
    Sleeper &m_sleeper;
    PasteRestoreScheduler m_restore;
};

} // namespace qorvel
