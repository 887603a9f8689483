#pragma once

#include "core/CancelToken.h"
#include "core/Clock.h"
#include "core/Sleeper.h"

#include <QCoroTask>

#include <memory>

namespace qorvel {

class PasteboardCopySession;

// After a capture or a refused verification has put the user's clipboard back, the application may
// still answer a Copy we stopped waiting for (a loaded browser answered 3.3 s after the keystroke,
// a GTK entry 8 s after), and its answer, the field's text, would take the place of the user's
// clipboard. The guard puts the user's content back again for each answer still owed, however late:
// a write by the application our Copies went to while any of them is unanswered, unless the user
// did what can copy there since (a copy key, a menu key, a pointer button on its windows: their own
// Copy, which stays and ends the guard). In its first moments any write is undone (a clipboard manager
// copying the selection our keys made); later, another program's write is the user's content from
// then on, which an owed answer is undone to.
class LateCopyAnswerGuard {
public:
    // Every write is ours to undo this long after the restore.
    static constexpr double anyWriteWindow = 0.4;
    static constexpr double pollInterval = 0.02;
    // Past the first moments, the longest it sleeps between two looks: an answer may take minutes, and
    // any change of the clipboard wakes it at once.
    static constexpr double slowPollInterval = 60.0;

    // Runs until the `owed` answers came (to `session`'s Copies and to earlier ones of the same
    // correction), the user copied in the application, or `token` is cancelled (the next operation).
    static QCoro::Task<void> run(std::shared_ptr<PasteboardCopySession> session, int owed, Sleeper &sleeper,
                                 UptimeClock &clock, CancelToken token);
};

} // namespace qorvel
