#pragma once

#include "platform/Accessibility.h"

#include <QString>

namespace qorvel {

enum class FocusedElementCorrectionContext {
    secureTextInput, // a password field: nothing is captured
    textInput,       // a recognised text input
    other,           // anything else, also when nothing has the focus
};

enum class FocusedTextSelectionState { empty, nonEmpty, unknown };

// What holds the keyboard focus in the frontmost application, without its contents.
struct FocusedTextInputInspection {
    FocusedElementCorrectionContext context = FocusedElementCorrectionContext::other;
    FocusedTextSelectionState selectionState = FocusedTextSelectionState::unknown;
    // The focused element is a terminal emulator's screen, whatever the application's id says.
    bool terminalElement = false;
    // The focused text stands in an editable table cell (a word processor's): Select All there selects
    // the cell, and the Right Arrow after it moves on to the next cell, or out of the table.
    bool tableCell = false;
    // The application's focused element as found, before any key of ours may move the focus; null when
    // none was found.
    AXElement focused;

    // What was found, not which handle it was found through.
    bool operator==(const FocusedTextInputInspection &other) const
    {
        return context == other.context && selectionState == other.selectionState
            && terminalElement == other.terminalElement && tableCell == other.tableCell;
    }
};

// Case names, as log lines show them.
QString caseName(FocusedElementCorrectionContext context);
QString caseName(FocusedTextSelectionState state);

} // namespace qorvel
