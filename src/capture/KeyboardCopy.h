#pragma once

#include "capture/CommandKeystrokes.h"
#include "core/CancelToken.h"
#include "core/Clock.h"
#include "core/Sleeper.h"
#include "model/RichTextCorrection.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace qorvel {

class Pasteboard;
class PasteboardCopySession;

// One capture's or verification's copies: one session, one keystroke form, one token.
struct CopyRound {
    std::shared_ptr<PasteboardCopySession> session;
    KeystrokeForm form = KeystrokeForm::standard;
    CancelToken token;
    // Fires when the application is to end: no new step (a paste, a change made in place) starts, and
    // the one under way finishes as it would, so that no character is lost.
    CancelToken ending;
    // A verification: the field already copied as text once, so a copy's text alone is read, not the
    // list of its types first.
    bool verifies = false;
    // Whether the user has typed, clicked or held a key since the round began: their key may have
    // replaced the selection, their click moved the focus; no keystroke of ours goes after it.
    std::function<bool()> userActed;
    // The field is a word processor's table cell: Select All is collapsed with End, which leaves the
    // caret at the cell's end.
    bool tableCell = false;
};

// Takes the text out of the focused field through the application's own Copy, and waits for the
// answer on the clipboard. The session puts the user's content back; this only copies.
class KeyboardCopy {
public:
    // Waits, in seconds.
    static constexpr double fullFieldCopyWait = 0.24;
    static constexpr double pollInterval = 0.005;
    static constexpr double emptyReadRetryWindow = 0.04;
    static constexpr double retryCopyPause = 0.06;
    static constexpr double reselectPause = 0.035;
    static constexpr double verificationCopyWait = 0.5;
    static constexpr double lateVerificationAnswerWait = 0.15;
    // How much longer a whole-field capture waits for a late answer before selecting all again.
    static constexpr double lateFullFieldAnswerWait = 0.5;
    // Between Select All and Copy when asked again: an editor's own handler takes the selection.
    static constexpr double selectAllTakeWait = 0.15;

    KeyboardCopy(Pasteboard &pasteboard, CommandKeystrokes &keys, Sleeper &sleeper, UptimeClock &clock);

    // Copies the selection and reads what the application put on the clipboard within `wait`:
    // nothing when it did not answer, was cancelled, or copied files rather than text.
    QCoro::Task<std::optional<QString>> copyCurrentSelection(CopyRound copy, double wait);
    // Select All, Copy and collapse in one injection, once more when the editor was late. With
    // `expectedText`, a copy that differs from it is retried as the verification of a full field.
    QCoro::Task<std::optional<QString>> copyFullFieldSelection(CopyRound copy, std::optional<QString> expectedText);
    // The selection again, for the check before a paste; an unanswered first attempt is retried.
    QCoro::Task<std::optional<QString>> copySelectionForVerification(CopyRound copy);
    // Lets an answer still on its way land before the paste item is written, not after it.
    QCoro::Task<void> drainPendingCopyAnswers(CopyRound copy);

private:
    struct CopiedText {
        std::optional<QString> text;
        bool isRejected = false;
        // The rich types the item offered beside its text (none when only the text was read).
        QStringList richTypes;
    };

    QCoro::Task<std::optional<QString>> copyThrough(CopyRound copy, double wait, QList<EditingStep> steps);
    // The answer to a Copy sent when the clipboard's change count was `reference`, within `wait`; a
    // `counted` one that does not come counts as unanswered.
    QCoro::Task<std::optional<QString>> answer(CopyRound copy, qint64 reference, double wait, bool counted);
    QCoro::Task<CopiedText> copiedText(bool textAlone);
    // The HTML and RTF of an item that offered rich types: a paste keeps them.
    QCoro::Task<RichTextContent> richContent(QStringList richTypes);
    QCoro::Task<void> pause(double seconds, CancelToken token);

    Pasteboard &m_pasteboard;
    CommandKeystrokes &m_keys;
    Sleeper &m_sleeper;
    UptimeClock &m_clock;
    // The change count before the last Copy sent.
    qint64 m_lastReference = 0;
};

} // namespace qorvel
