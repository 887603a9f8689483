#pragma once

#include "core/CancelToken.h"
#include "core/Clock.h"
#include "core/Sleeper.h"
#include "model/FieldTextAlignment.h"
#include "model/InPlaceField.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace qorvel {

class Accessibility;
class KeystrokePoster;

// Corrects a rich field (a web composer, a word processor's document) word by word where each word
// stands: the changed characters are selected through accessibility and their replacement typed, or
// handed to the application's own editing. The field is never given structure to read (pasted HTML is
// rewritten by every application by its own rules), so paragraphs, lists, headings, links, styles and
// kinds of space stay as they were, and the replacement takes the formatting around it. Each change is
// one step of the application's undo.
class InPlaceCorrection {
public:
    // An application takes a selection asked through accessibility in its own time; one not taken
    // within the wait is asked for again.
    static constexpr double selectionWait = 1.0;
    static constexpr int selectionAttempts = 3;
    // How long typed changes have to show in the field, and how often we look.
    static constexpr double settleBound = 3.0;
    static constexpr double poll = 0.02;

    enum class Outcome {
        // Every change stands in the field.
        applied,
        // The field is not as it was copied (edited, another selection): nothing was changed.
        fieldChanged,
        // A change cannot be made where it stands: nothing was changed.
        cannotPlace,
        // The user typed, or a key could not be sent, before the first change: nothing was changed.
        notSent,
        // Changes were made, but the field does not show all of them as it should.
        unconfirmed,
    };

    InPlaceCorrection(Accessibility &accessibility, KeystrokePoster &poster, Sleeper &sleeper, UptimeClock &clock);

    // The focused element of the application, noted before its field is copied.
    AXElement focusedElement(qint32 processIdentifier);
    // Where `copied` (the selection, or the whole field) stands in the field that holds `focus`; none
    // where the field cannot be read or does not read as the copy.
    std::shared_ptr<const InPlaceField> locate(const AXElement &focus, const QString &copied, bool selectionOnly);

    // Makes the changes from `copied` to `corrected` where they stand, once the field reads as it did
    // when copied. Stops as soon as the user types (after `userKeyPresses` of theirs), or before a key
    // once `focusHere` says the field's application no longer has the keyboard (keys go wherever the
    // focus is). `selected` gets each text it selected in the field.
    QCoro::Task<Outcome> apply(std::shared_ptr<const InPlaceField> field, QString copied, QString corrected,
                               quint64 userKeyPresses, std::function<bool()> focusHere, CancelToken token,
                               QStringList *selected = nullptr);

    // The field's pieces as the alignment reads them.
    static QList<FieldTextPiece> piecesOf(const AXFieldText &shown);

private:
    // Types `with` in place of `range`; `spaceAfter`: a space follows the range.
    QCoro::Task<bool> type(AXElement element, AXTextRange range, QString with, bool spaceAfter,
                           quint64 userKeyPresses, std::function<bool()> focusHere, CancelToken token);
    // Waits until the element's text holds `text` at `range` (and is `length` long, when given).
    QCoro::Task<bool> shows(AXElement element, AXTextRange range, QString text, std::optional<qint64> length,
                            CancelToken token);
    // Selects `range` of the element (a caret where empty) and waits until the application reports it.
    QCoro::Task<bool> select(AXElement element, AXTextRange range, CancelToken token);
    QCoro::Task<bool> selected(AXElement element, AXTextRange range, CancelToken token);
    // Leaves the caret where a paste of the correction would have: after the corrected text.
    void placeCaretAfter(const InPlaceField &field, const QList<FieldTextPiece> &pieces,
                         const QList<FieldTextEdit> &edits);

    Accessibility &m_accessibility;
    KeystrokePoster &m_poster;
    Sleeper &m_sleeper;
    UptimeClock &m_clock;
};

} // namespace qorvel
