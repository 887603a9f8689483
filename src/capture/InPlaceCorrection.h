#pragma once

#include "capture/KeyboardCopy.h"
#include "core/CancelToken.h"
#include "core/Clock.h"
#include "core/Sleeper.h"
#include "model/FieldTextAlignment.h"
#include "model/InPlaceField.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace qorvel {

class Accessibility;
class CorrectionPaste;
class KeystrokePoster;

// Corrects a rich field (a web composer, a word processor's document) word by word where each word
// stands: the characters that change are selected through accessibility and their replacement pasted
// over them as plain text, one keystroke each (typed in one go where a browser's own editing would
// take a paste). The field
// is never given structure to read (pasted HTML is rewritten by every application by its own rules),
// so paragraphs, lists, headings, links, styles and kinds of space stay as they were, and the
// replacement takes the formatting around it. Each change is one step for the application (one input
// event, one step of its undo): the field never holds half a word, nor the new text beside the old.
class InPlaceCorrection {
public:
    // An application takes a selection asked through accessibility in its own time; one not taken
    // within the wait is asked for again, the wait doubled each time (0.1 + 0.2 + 0.4 + 0.8 s).
    static constexpr double selectionWait = 0.1;
    static constexpr int selectionAttempts = 4;
    // How long a field that reads as nothing, or not as its copy, is read again, and how often.
    static constexpr double fieldReadWait = 1.0;
    static constexpr double fieldReadPoll = 0.1;
    // How long a change has to show in the field, and how often we look (each look is a question the
    // application answers in a millisecond or two).
    static constexpr double settleBound = 3.0;
    static constexpr double poll = 0.003;
    // How often a change not seen in its element is looked for in the field as a whole.
    static constexpr double fieldLookInterval = 0.1;
    // A field with more changes than this is not corrected word by word: it would take too long, and
    // the user's own editing meanwhile would stop it half way.
    static constexpr int maximumChanges = 400;

    enum class Outcome {
        // Every change stands in the field.
        applied,
        // The field is not as it was copied (edited, another selection): nothing was changed.
        fieldChanged,
        // A change cannot be made where it stands: nothing was changed.
        cannotPlace,
        // So many changes that they are not made one by one: nothing was changed.
        tooManyChanges,
        // The user typed, clicked or moved the focus before the first change: nothing was changed.
        userActedFirst,
        // The user typed, clicked or moved the focus between two changes: the changes made before stand
        // whole, the rest were not made.
        userActedMidway,
        // The application refused the first change (its selection, or the keystroke): nothing changed.
        refused,
        // Changes were made, but the field does not show all of them as it should.
        unconfirmed,
    };

    // What tells that the field is still the user's to leave alone: they pressed no key or button
    // since the correction began, and the field's application still has the keyboard.
    struct UserGuard {
        KeystrokePoster *poster = nullptr;
        quint64 keyPresses = 0;
        quint64 pointerPresses = 0;
        std::function<bool()> applicationFocused;
    };

    InPlaceCorrection(Accessibility &accessibility, CorrectionPaste &paster, Sleeper &sleeper, UptimeClock &clock);

    // The focused element of the application, noted before its field is copied.
    AXElement focusedElement(qint32 processIdentifier);
    // Where `copied` (the selection, or the whole field) stands in the field that holds `focus`; none
    // where the field cannot be read or does not read as the copy. `browserEditing`: the application
    // is a browser whose own editing rewrites what is around a paste (Chromium's).
    QCoro::Task<std::shared_ptr<const InPlaceField>> locate(AXElement focus, QString copied, bool selectionOnly,
                                                            bool browserEditing = false);
    // The field is one of the editors web applications are built on, which takes a paste itself;
    // otherwise a browser's own editing takes it (Chromium's rewrites what is around it, so changes
    // are typed there).
    static bool isScriptEditor(const AXFieldText &shown);
    // The field is a script editor whose content is the page's own markup (TinyMCE).
    static bool editsMarkup(const AXFieldText &shown);

    // Makes the changes from `copied` to `corrected` where they stand, last first, once the field reads
    // as it did when copied. Before every step it checks `guard`, and that the focus is still in the
    // field: the user wins, and no key of ours goes elsewhere. Pastes go through `copy`'s clipboard
    // round; `selected` gets each text it selected in the field.
    QCoro::Task<Outcome> apply(std::shared_ptr<const InPlaceField> field, QString copied, QString corrected,
                               UserGuard guard, CopyRound copy, QStringList *selected = nullptr);

    // Whether the field that holds `focus` reads as `text` (`whole`), or holds it among its words; absent
    // when it cannot be read.
    QCoro::Task<std::optional<bool>> fieldReads(AXElement focus, QString text, bool whole);
    // The same words and signs, whatever the spaces and line breaks between them and the zero-width
    // marks among them (a copy of a field and its text as shown).
    static bool sameWords(const QString &a, const QString &b);

    // The field's pieces as the alignment reads them.
    static QList<FieldTextPiece> piecesOf(const AXFieldText &shown);

    // One change: made, refused by the application, stopped for the user, or not seen made; made, as
    // far as can be told, where its element is gone (the editor rendered its content afresh).
    enum class Step { made, refused, userActed, unconfirmed, stale };
    enum class Shown { yes, no, elementGone };

private:
    QCoro::Task<Step> change(const InPlaceField &field, AXElement element, AXTextRange range, QString original,
                             QString with, qint64 length, const std::function<bool()> &stillOurs,
                             const std::function<QCoro::Task<bool>()> &fieldShows, CopyRound copy,
                             KeystrokePoster &poster, quint64 keyPresses, bool byKeys);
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
    // Puts back a space beside the change just made that the application turned into a non-breaking one.
    QCoro::Task<Step> keepSpaces(const InPlaceField &field, QList<Neighbour> neighbours,
                                 const std::function<bool()> &stillOurs,
                                 const std::function<QCoro::Task<bool>()> &fieldShows, CopyRound copy,
                                 KeystrokePoster &poster, quint64 keyPresses);
    // Waits until the element's text holds `text` at `range` and is `length` long, or `fieldShows` (the
    // whole field reads as expected).
    QCoro::Task<Shown> shows(AXElement element, AXTextRange range, QString text, qint64 length,
                             const std::function<QCoro::Task<bool>()> &fieldShows, CancelToken token);
    // Selects `range` (the text `original`) with the keys, from a caret at its start, and waits until
    // the application reports it.
    QCoro::Task<bool> selectByKeys(AXElement element, AXTextRange range, QString original, KeystrokePoster &poster,
                                   quint64 keyPresses, const std::function<bool()> &stillOurs, CancelToken token);
    // Waits until the application reports `range` selected in the element, at most `wait` seconds.
    QCoro::Task<bool> reported(AXElement element, AXTextRange range, double wait, CancelToken token);
    // Selects `range` of the element (a caret where empty) and waits until the application reports it.
    QCoro::Task<bool> select(AXElement element, AXTextRange range, CancelToken token);
    // The focus, as the application last told, is in the field or where the copy left it (or the
    // application has told nothing).
    bool focusInField(const InPlaceField &field);
    // Leaves the caret where a paste of the correction would have: after the corrected text.
    QCoro::Task<void> placeCaretAfter(const InPlaceField &field, const QList<FieldTextPiece> &pieces,
                                      const QList<FieldTextEdit> &edits);

    Accessibility &m_accessibility;
    CorrectionPaste &m_paster;
    Sleeper &m_sleeper;
    UptimeClock &m_clock;
};

} // namespace qorvel
