#pragma once

#include "core/CancelToken.h"
#include "core/Clock.h"
#include "core/Sleeper.h"

#include <QCoroTask>

#include <memory>

namespace qorvel {

class KeystrokePoster;
class PasteboardCopySession;

// After a capture or a refused verification has put the user's clipboard back, the application may
// still answer a Copy we stopped waiting for (a loaded browser answered 3.3 s after the keystroke),
// and its answer, the field's text, would take the place of the user's clipboard. The guard puts the
// user's content back again for each answer still owed: a write by the focused application while
// any of our Copies is unanswered and the user has typed nothing since, for as long as an answer may
// still come. In its first moments any write is undone (a clipboard manager copying the selection our
// keys made); later, anything but such an answer is the user's or another program's, and ends the
// guard.
class LateCopyAnswerGuard {
public:
    // Every write is ours to undo this long after the restore.
    static constexpr double anyWriteWindow = 0.4;
    // How long after the restore an unanswered Copy may still be answered.
    static constexpr double answerWindow = 5.0;
    static constexpr double pollInterval = 0.02;

    // Runs until the `owed` answers came (to `session`'s Copies and to earlier ones of the same
    // correction), the window passed, or `token` is cancelled.
    static QCoro::Task<void> run(std::shared_ptr<PasteboardCopySession> session, int owed, KeystrokePoster &poster,
                                 Sleeper &sleeper, UptimeClock &clock, CancelToken token);
};

} // namespace qorvel
