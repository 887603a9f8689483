#pragma once

#include "capture/KeyboardCopy.h"
#include "core/CancelToken.h"
#include "core/Clock.h"
#include "core/Sleeper.h"
#include "model/FieldTextAlignment.h"
#include "model/InPlaceField.h"
#include "platform/Accessibility.h"

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace qorvel {

class CorrectionPaste;
class KeystrokePoster;

// Who or what ended a correction made where its words stand before all its changes were made.
enum class InPlaceStop {
    // None: every change stands in the field.
    none,
    // The field was not as copied (edited, another selection), or changed under the correction.
    fieldChanged,
    // A change cannot be made where it stands.
    cannotPlace,
    // So many changes that they are not made one by one.
    tooManyChanges,
    // The user typed, clicked, held a key or moved the focus.
    user,
    // The application refused to select a change.
    refused,
    // The keyboard layout has no key for the paste command any more.
    layout,
    // The field did not take a change as sent (elsewhere, with other formatting); that change was
    // taken back with the application's own undo.
    takenBack,
    // A change was sent, but the field does not show it as it should, and it cannot be taken back.
    unconfirmed,
    // The correction was cancelled (the application is quitting).
    cancelled,
};

struct InPlaceOutcome {
    InPlaceStop stop = InPlaceStop::none;
    // Changes made and standing whole, of how many.
    int made = 0;
    int changes = 0;

    bool operator==(const InPlaceOutcome &) const = default;
};

// What tells that the field is still the user's to leave alone: they pressed no key or button and hold
// none since the correction began, and the field's application still has the keyboard.
struct UserGuard {
    KeystrokePoster *poster = nullptr;
    quint64 keyPresses = 0;
    quint64 pointerPresses = 0;
    std::function<bool()> applicationFocused;

    // A guard from what the user pressed so far.
    static UserGuard from(KeystrokePoster &poster, std::function<bool()> applicationFocused = {});
    // The user pressed a key or a button, or holds a key, since the guard began.
    bool userActed() const;
};

// One correction of a rich field made where its words stand: the field as it reads now, the user's
// guard, the clipboard round, the keys and every check between two steps. Each change is made in one
// step for the application (one input event, one step of its undo), and confirmed with its formatting
// before the next; nothing of ours touches the field once the user has acted.
class InPlaceRound {
public:
    struct Tools {
        Accessibility &accessibility;
        CorrectionPaste &paster;
        Sleeper &sleeper;
        UptimeClock &clock;
    };
    // An application takes a selection asked through accessibility in its own time; one not taken
    // within the wait is asked for again, the wait doubled each time; the first of a correction may
    // come late from a loaded browser.
    static constexpr double selectionWait = 0.1;
    static constexpr int selectionAttempts = 4;
    static constexpr double firstSelectionBound = 6.0;
    // How long a change has to show in the field, and how often we look (each look is a question the
    // application answers in a millisecond or two).
    static constexpr double settleBound = 3.0;
    // How long a page that fetched the change and still reads exactly as before is given: it is busy (a
    // loaded machine shows a paste seconds later), and nothing of ours touches the field meanwhile.
    static constexpr double busySettleBound = 10.0;
    static constexpr double poll = 0.001;
    // How long the field may read otherwise than before and after a change (an editor takes a paste
    // in steps of its own) before the change counts as taken otherwise.
    static constexpr double strayBound = 0.25;
    // How long a change the application fetched just before the user acted is still looked for, to tell
    // truly whether it was made: a loaded page holding the user's keys shows it late. Only a stop with
    // our paste under way waits so; any other is told at once.
    static constexpr double inFlightAfterUser = 1.0;
    // How often a change not seen in its element is looked for in the field as a whole.
    static constexpr double fieldLookInterval = 0.1;
    // After a selection shows, how long an editor that keeps its own model is given to take it: as long
    // as the page took to show it, within these bounds.
    static constexpr double selectionTakeWait = 0.03;
    static constexpr double maximumSelectionTakeWait = 0.3;
    // A change fetched, then the clipboard taken by another program, and the field still as before
    // this long after: the page may have dropped the paste. It is asked for a caret, which a page that
    // runs shows within the wait (a busy one holding the paste shows nothing). Before the change goes
    // once more, the manager's copy of the new selection is awaited this long: it looks at the
    // selections every half second.
    static constexpr double droppedLook = 0.25;
    static constexpr double pageAnswerWait = 0.5;
    static constexpr double managerCopyWait = 0.75;
    static constexpr double managerQuiet = 0.1;
    // How often a change is sent in all where such a manager keeps taking the clipboard (a loaded one
    // copies a selection late, or twice).
    static constexpr int managerAttempts = 3;

    InPlaceRound(Tools tools, InPlaceField field, UserGuard guard, CopyRound copy, QStringList *selected);

    // Makes `edits` of `pieces` (the field as copied), last first.
    QCoro::Task<InPlaceOutcome> run(QList<FieldTextPiece> pieces, QList<FieldTextEdit> edits);

    // One change: made, or why not.
    enum class Step { made, madeThenUser, refused, userActed, layout, takenBack, unconfirmed, fieldChanged, cancelled };

private:
    // One change as it stands in the field right now.
    struct Change {
        int piece = 0;
        // Where the change begins in its piece's text.
        qsizetype from = 0;
        AXElement element;
        AXTextRange range;
        QString original;
        QString with;
        // The element's length before the change.
        qint64 length = 0;
        // The one formatting of the characters changed, where they have one.
        std::optional<AXTextRun> formatting;
        // Select with the keys from inside the run (see `byKeys` in the source).
        bool byKeys = false;
        // The pieces' texts before the change.
        QList<QString> before;
    };
    // What an element should read at a range, and the field as a whole.
    struct Reading {
        AXElement element;
        AXTextRange range;
        QString text;
        qint64 length = 0;
        QList<QString> field;
    };
    // A character beside a change as copied, and where it stands once the change is made; with the
    // character beyond it (away from the change) in the same run of text, if any, and where that stands.
    struct Neighbour {
        AXElement element;
        qint64 at = 0;
        QChar was;
        QString beyond;
        qint64 beyondAt = 0;
        // The run of text holds another non-breaking space.
        bool runHasOtherNbsp = false;
    };
    enum class Shown { yes, no, otherwise, elementGone, userActed, dropped };

    QCoro::Task<Step> make(const FieldTextEdit &edit);
    QCoro::Task<Step> change(Change c);
    QCoro::Task<Step> keepSpaces(QList<Neighbour> neighbours);
    QList<Neighbour> neighboursOf(const FieldTextEdit &edit, const Change &c) const;
    // Waits until the element and the field read as `wanted`; tells at once when the user acts, soon
    // when they read neither as wanted nor as `previous` (an editor that took a step otherwise), and
    // `no` when nothing changed in time (`start`: when the wait began). With `mayTellDrop`, `dropped`
    // when the paste was fetched and the clipboard then taken by another program, and the field still
    // reads as before.
    QCoro::Task<Shown> awaits(Reading wanted, Reading previous, bool fetched, bool mayTellDrop, double start);
    // The page runs: it shows a caret asked at the change's start within a moment.
    QCoro::Task<bool> pageAnswers(const Change &c);
    // Until the clipboard changes hands from `changeCount` (a manager copying the selection just
    // made) and then stays for `managerQuiet`, within `managerCopyWait`; false when the user acts or
    // the round is cancelled meanwhile.
    QCoro::Task<bool> awaitManagersCopy(qint64 changeCount);
    // Waits a moment for a space put back beside a change to read as one.
    QCoro::Task<Shown> awaitSpace(const Neighbour &neighbour, qint64 length);
    // Waits that long; false, at once, when the user acts or the round is cancelled meanwhile.
    QCoro::Task<bool> waitUnlessUserActs(double seconds);
    // The formatting of the characters just changed is theirs as they were, in one run.
    QCoro::Task<bool> keptFormatting(const Change &c, AXTextRange changed);
    // The same, looked at where the field now shows the characters, in whichever elements hold them.
    QCoro::Task<bool> keptFormattingInField(const Change &c);
    // Takes back the change just sent with the application's own undo, once; true when the field reads
    // as before again.
    QCoro::Task<bool> takeBack(const Change &c);
    // The field's text now, spaces alike and marks aside; none when it cannot be read.
    QCoro::Task<std::optional<QString>> fieldNow();
    QCoro::Task<bool> selectByKeys(const Change &c);
    // Until the field shows `range` as its selection, within `wait`, or the user acts; `shown`: what it
    // showed last.
    QCoro::Task<bool> reported(AXElement element, AXTextRange range, double wait,
                               std::optional<AXTextRange> *shown = nullptr);
    QCoro::Task<bool> select(AXElement element, AXTextRange range);
    // Finds the field's elements again once an editor rendered them afresh: the same texts.
    QCoro::Task<bool> rebind();
    // The focus, as the application last told, is in the field or where the copy left it (or the
    // application has told nothing).
    bool focusInField() const;
    bool stillOurs() const;
    // Leaves the caret where a paste of the correction would have: after the corrected text.
    QCoro::Task<void> placeCaretAfter(const QList<FieldTextPiece> &pieces, const QList<FieldTextEdit> &edits);
    // The final reading: the whole field as corrected.
    QCoro::Task<bool> confirmed(const QString &expected);
    InPlaceOutcome stopped(Step step) const;

    Tools t;
    InPlaceField m_live;
    // The pieces' texts as they should read now.
    QList<QString> m_texts;
    UserGuard m_guard;
    CopyRound m_copy;
    QStringList *m_selected = nullptr;
    int m_made = 0;
    int m_changes = 0;
    // How long the application took to show our last selection.
    double m_selectionLatency = 0;
    // When our last change was seen made: the editor's selection moved then.
    std::optional<double> m_lastChangeAt;
};

} // namespace qorvel
