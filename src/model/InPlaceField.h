#pragma once

#include "platform/Accessibility.h"

namespace qorvel {

// Where a rich field's copied text stands in the field, as accessibility showed it when it was copied:
// the correction is made there, word by word, and the field keeps all its formatting and structure.
struct InPlaceField {
    // The element that had the focus when the text was copied: the field is the one that holds it (a
    // word processor's Right Arrow after Select All in a table moves the caret on to the next cell).
    AXElement origin;
    // The focus as the application told of it once the text was copied.
    AXElement focusAfterCopy;
    AXFieldText shown;
    // The copied text was the selection, which the pieces' selected parts tell.
    bool selectionOnly = false;
    // A script editor of the page takes the changes into a model of its own.
    bool scriptEditor = false;
    // How long such an editor may take to hold a change of the browser's selection in its model after
    // another (Slate takes one a tenth of a second after the last): our selection is asked for no sooner
    // after our last change, and given a moment before the paste.
    double selectionSync = 0;
    // A script editor whose content is the page's own markup, edited by the browser (TinyMCE): where
    // the browser puts a selection's ends, inside or outside a formatted run, is where a paste lands,
    // and the editor itself turns a non-breaking space back into a plain one when a key is typed
    // beside it.
    bool editsMarkup = false;
};

} // namespace qorvel
