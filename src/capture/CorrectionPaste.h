#pragma once

#include "capture/CommandKeystrokes.h"
#include "capture/KeyboardCopy.h"
#include "capture/PasteRestoreScheduler.h"
#include "capture/PasteboardSnapshot.h"
#include "capture/TransientPasteboardWrite.h"
#include "core/Clock.h"
#include "core/Sleeper.h"
#include "platform/Pasteboard.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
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
    // Nothing was pasted: right before the keystroke, the field no longer held the text verified.
    fieldChanged,
    // A part's keystroke was sent, but another program took the clipboard before the application
    // fetched our item (a manager that keeps the selections in step copies our selection there): the
    // application pasted theirs, never ours.
    displaced,
};

// Pastes a correction through a paste item of our own on the round's clipboard, and puts the
// user's content back once the focused application has fetched the item.
class CorrectionPaste {
public:
    // Between the paste keystroke and the first look for the application's fetch, in seconds.
    static constexpr double pastePause = 0.035;
    // How long after the keystroke the application has to fetch our item before the user's content
    // comes back (a loaded browser asks after a second and more), on the clock, and how often we look.
    static constexpr double fetchBound = 3.0;
    static constexpr double fetchPoll = 0.01;
    // How often the fetch of a part is looked for, and how long after another program took the
    // clipboard a fetch of ours may still be heard of.
    static constexpr double partFetchPoll = 0.002;
    static constexpr double displacedNotice = 0.05;
    // After that, the application the paste was sent to alone is still answered with our item until it
    // fetches it (GTK entries on a loaded machine asked 3.5 to 20 s after the keystroke, and later),
    // however long that takes: a key that does not paste, or the focus moving away and back, changes
    // nothing. It ends when the user does what can paste there (a paste key, a menu key, a pointer
    // button on its windows: their own paste gets their clipboard), when another program takes the
    // clipboard, and at our next operation. Should the application then fetch the user's content where
    // our item was owed, the engine hears of it (`missedLate`) and can put the field back.
    // How long after the restore a clipboard manager's copy of our text is still put back: a manager
    // that keeps the selections in step looks at them every half second, seconds later on a loaded
    // machine. A copy made in the focused application is the user's and ends the watch at once,
    // unless it is the late answer to one of our own Copies, which is put back however late.
    static constexpr double managerEchoWindow = 5.0;
    // Past those first seconds, the longest the watch sleeps between two looks while a late paste or
    // a late Copy answer may still come: it wakes at once at any change or fetch of the clipboard.
    static constexpr double watchPoll = 60.0;

    CorrectionPaste(CommandKeystrokes &keys, Sleeper &sleeper, UptimeClock &clock);

    // The clipboard comes back `restoreDelay` seconds after the fetch, or at once when the item was
    // not fetched in time (or the keystroke not sent). With `seenUserKeyPresses`, nothing is pasted
    // once the user has pressed a key since then. `rich`: the text as the field's rich content,
    // offered beside it. `lateCopyAnswers`: Copies of ours the application has not answered yet,
    // whose answers may still come after the item. `fetchedLate` is called when the application
    // fetches the item after the restore. `fieldUnchanged` is asked right before the keystroke: false,
    // and nothing is pasted (fieldChanged). `missedLate` is called, with the user's text, each time the
    // application fetches the user's content after the restore while our item was never fetched: its
    // late paste may have put the user's text where the correction should have gone. `mayBeUsers`:
    // the user did what can paste there since the restore or the last such fetch, so the fetch may
    // be a paste of their own as well as ours.
    QCoro::Task<PasteOutcome> paste(QString text, CopyRound copy, double restoreDelay, QList<EditingStep> steps,
                                    std::optional<quint64> seenUserKeyPresses, PasteboardValues rich = {},
                                    int lateCopyAnswers = 0, std::function<void()> fetchedLate = {},
                                    std::function<bool()> fieldUnchanged = {},
                                    std::function<void(QString usersText, bool mayBeUsers)> missedLate = {});

    // After changes made through the field's own selections, without a paste: a manager that keeps the
    // selections in step copies them (and the selection of our Copy) onto the clipboard; while it may,
    // such copies of `selected` are put back to `snapshot` (taken when the clipboard was `changeCount`).
    QCoro::Task<void> keepAfterSelections(PasteboardSnapshot snapshot, qint64 changeCount, Pasteboard &pasteboard,
                                          QStringList selected);

    // One part of a correction pasted over a selection made in the field, one of several in a row (the
    // words of a rich field, each where it stands): the item holds `text` alone, and the user's content
    // stays in `copy`'s snapshot until `finishParts`. Sent only while `stillOurs` holds right before the
    // keystroke, and only while our item still holds the clipboard (a manager that keeps the
    // selections in step may have copied the field's selection over it): it is put up again then.
    QCoro::Task<PasteOutcome> pastePart(QString text, CopyRound copy, quint64 seenUserKeyPresses,
                                        std::function<bool()> stillOurs);
    // After the parts: the user's content comes back `restoreDelay` seconds after the last part was
    // fetched (at once when it was not), and a manager's copy of a part or of a selection of ours
    // (`selected`) is put back for a while. A last part not fetched yet is still served to its
    // application, which calls `fetchedLate` when it fetches it. With no part pasted, only such copies
    // are put back (`changeCountBefore`: the clipboard's count when the row began).
    QCoro::Task<void> finishParts(CopyRound copy, qint64 changeCountBefore, double restoreDelay,
                                  QStringList selected, std::function<void()> fetchedLate = {});
    // The application fetched the last part, and another program has taken the clipboard since: a
    // browser drops a paste whose clipboard changed hands while it was pasting (Chromium does).
    bool lastPartTakenThenDisplaced(Pasteboard &pasteboard) const;

    // The parts end with the application (it is quitting): the user's content goes back on the
    // clipboard at once while a part of ours still holds it, with no watch after.
    void abandonParts(const CopyRound &copy);

    // A restore still pending from the last paste runs now, so a new snapshot is the user's; the
    // watch after the restore ends (the next Copy's answer stays, and a late paste is no longer
    // answered with our item).
    QCoro::Task<void> flushRestore();
    // Ends the watch after the last restore, as the next operation would.
    void stopWatching() { m_watch->cancel(); }
    CommandKeystrokes &keys() const { return m_keys; }
    bool hasPendingRestore() const { return m_restore.isPending(); }

private:
    CommandKeystrokes &m_keys;
    Sleeper &m_sleeper;
    UptimeClock &m_clock;
    PasteRestoreScheduler m_restore;
    // The last part pasted in a row, and every text the row put up.
    struct LastPart {
        TransientPasteboardWrite write;
        PasteboardValues item;
        std::optional<quint32> application;
        double sentAt = 0;
        bool taken = false;
    };
    std::optional<LastPart> m_lastPart;
    QStringList m_partTexts;
    // The watch after the last restore; shared with it, since a restore may run after we are gone.
    std::shared_ptr<CancelToken> m_watch = std::make_shared<CancelToken>();
};

} // namespace qorvel
