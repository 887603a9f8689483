#pragma once

#include "capture/InPlaceRound.h"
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

// Corrects a rich field (a web composer, a word processor's document) word by word where each word
// stands: the characters that change are selected through accessibility and their replacement pasted
// over them as plain text, one keystroke each. The field is never given structure to read (pasted
// HTML is rewritten by every application by its own rules), so paragraphs, lists, headings, links,
// styles and kinds of space stay as they were, and the replacement takes the formatting around it.
// Each change is one step for the application (one input event, one step of its undo): the field
// never holds half a word, nor the new text beside the old.
class InPlaceCorrection {
public:
    // How long a field that reads as nothing, or not as its copy, is read again, and how often.
    static constexpr double fieldReadWait = 1.0;
    static constexpr double fieldReadPoll = 0.1;
    // A field with more changes than this is not corrected word by word: it would take too long, and
    // the user's own editing meanwhile would stop it half way.
    static constexpr int maximumChanges = 400;
    static constexpr double settleBound = InPlaceRound::settleBound;
    static constexpr double fieldLookInterval = InPlaceRound::fieldLookInterval;

    InPlaceCorrection(Accessibility &accessibility, CorrectionPaste &paster, Sleeper &sleeper, UptimeClock &clock);

    // The focused element of the application, noted before its field is copied.
    AXElement focusedElement(qint32 processIdentifier);
    // Where `copied` (the selection, or the whole field) stands in the field that holds `focus`; none
    // where the field cannot be read or does not read as the copy.
    QCoro::Task<std::shared_ptr<const InPlaceField>> locate(AXElement focus, QString copied, bool selectionOnly);
    // The field is one of the editors web applications are built on, which take a paste into a model
    // of their own: by the names of the best known, or by their root's own word that it is a text box.
    static bool isScriptEditor(const AXFieldText &shown);
    // How long the field's editor may take to hold a selection of the browser's in its model.
    static constexpr double scriptEditorSelectionSync = 0.13;
    // The field is a script editor whose content is the page's own markup (TinyMCE).
    static bool editsMarkup(const AXFieldText &shown);

    // Makes the changes from `copied` to `corrected` where they stand, last first, once the field reads
    // as it did when copied. Before every step it checks `guard`, and that the focus is still in the
    // field: the user wins, and no key of ours goes elsewhere. Pastes go through `copy`'s clipboard
    // round; `selected` gets each text it selected in the field.
    QCoro::Task<InPlaceOutcome> apply(std::shared_ptr<const InPlaceField> field, QString copied, QString corrected,
                                      UserGuard guard, CopyRound copy, QStringList *selected = nullptr);

    // Whether the field that holds `focus` reads as `text` (`whole`), or holds it among its words; absent
    // when it cannot be read.
    QCoro::Task<std::optional<bool>> fieldReads(AXElement focus, QString text, bool whole);
    // The same words and signs, whatever the spaces and line breaks between them and the zero-width
    // marks among them (a copy of a field and its text as shown).
    static bool sameWords(const QString &a, const QString &b);

    // The field's pieces as the alignment reads them.
    static QList<FieldTextPiece> piecesOf(const AXFieldText &shown);

private:
    Accessibility &m_accessibility;
    CorrectionPaste &m_paster;
    Sleeper &m_sleeper;
    UptimeClock &m_clock;
};

} // namespace qorvel
