#pragma once

#include "core/CancelToken.h"
#include "core/Sleeper.h"
#include "platform/Accessibility.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace qorvel {

// Tells whether a paste left the focused field holding what it should: the correction in place of
// the whole field, or in place of the selection. Before the paste, where the selection is and how
// long the field is are noted, and its text is only compared with the text our Copy took; after the
// paste, only with the correction. Fields that cannot be read (no text interface, a password field)
// are not looked at.
class PasteLandingCheck {
public:
    // An application applies a fetched paste in its own time: how long it has, and how often we look.
    static constexpr double settleBound = 0.5;
    static constexpr double settlePoll = 0.025;

    // What is noted before the paste.
    struct Field {
        AXElement element;
        // Selection only: where it is, and the field's length then (characters).
        std::optional<AXTextRange> selection;
        std::optional<qint64> length;
        // The field (or its selection) read as the text our Copy took when it was noted: a later
        // reading that differs is a change.
        bool readsAsCopied = false;
    };

    PasteLandingCheck(Accessibility &accessibility, Sleeper &sleeper);

    // The focused field of the application, when it can be read back; notes what a selection
    // check needs. `copied`: the text our Copy took from it (the whole field, or the selection).
    // A field whose own text and offsets are not that text's is not read back: a rich web field
    // reads as one embedded object per paragraph (and its selection as one such object), a word
    // processor's focus is one paragraph of the document. The application's fetch of our item
    // alone tells there.
    std::optional<Field> note(qint32 processIdentifier, bool wholeField, const QString &copied);
    // False when the field, noted as reading as `copied`, no longer does: another program changed it.
    // True also when it cannot tell.
    bool stillHolds(const Field &field, const QString &copied);
    // True when the field holds the correction as it should (also when it cannot tell, if the
    // application fetched our item); false when it still does not once the application has had its
    // time. Unfetched, a clipboard manager's copy of our item may still have been pasted: only the
    // field read back as holding the correction counts then.
    QCoro::Task<bool> landed(Field field, QString corrected, bool fetched, CancelToken token);
    // The paste went in beside the text it should have replaced (a clipboard manager took the
    // field's selection away before the application took the paste): when the field holds exactly
    // the old text and the correction side by side there, takes the old text out again. True when
    // the field then holds the correction.
    bool removeReplacedText(const Field &field, const QString &original, const QString &corrected);
    // What a paste of `pasted` did to the field, noted as reading as `original`: nothing yet, the field
    // put back as it was because `pasted` stood where `original` was (in its place or beside it), or
    // another change, left alone.
    enum class PutBack { unchanged, putBack, changedOtherwise };
    PutBack putBack(const Field &field, const QString &original, const QString &pasted);

    // After the application fetched the user's content where our paste was owed, how long what it
    // pastes is looked for in the field, and how often.
    static constexpr double missedPasteSettleBound = 3.0;
    static constexpr double missedPasteSettlePoll = 0.1;
    // The field of a paste owed to the application, each time the application fetches the user's
    // content instead (see putBackMissedPaste()); shared by the looks that follow those fetches.
    struct MissedPaste {
        // The field is the user's from now on: put back once, or changed otherwise.
        bool settled = false;
        // Looks under way after fetches that may be pastes of the user's own.
        int usersPastes = 0;
    };
    // The application fetched the user's content where our paste was owed. A paste that may be the
    // user's (`mayBeUsers`) is never undone: once the field changes while one may land, it is left
    // to them for good. Otherwise the paste is ours, late: should it put `usersText` where `original`
    // was, the field is put back as it was; changed otherwise, it is left to the user. Each fetch is
    // looked at for a few seconds, while `check` lives.
    static QCoro::Task<void> putBackMissedPaste(std::weak_ptr<PasteLandingCheck> check, Field field, QString original,
                                                QString usersText, bool mayBeUsers,
                                                std::shared_ptr<MissedPaste> missed);

private:
    std::optional<bool> holds(const Field &field, const QString &corrected, qint64 correctedLength);

    Accessibility &m_accessibility;
    Sleeper &m_sleeper;
};

} // namespace qorvel
