#pragma once

#include "model/InPlaceField.h"
#include "model/RichTextCorrection.h"
#include "model/TextCaptureDiagnostics.h"

#include <QString>

#include <memory>
#include <utility>
#include <optional>

namespace qorvel {

// How a text was captured, and therefore how the correction replaces it.
enum class TextReplacementMode {
    // The user's own selection was copied; the paste replaces the selection.
    selectedText,
    // The whole field was selected and copied; the paste replaces the whole field.
    fullText,
};

// The text to correct and where it came from, so the paste-back can check nothing has changed.
struct TextCorrectionTarget {
    // Exactly as the application copied it, not trimmed.
    QString text;
    qint32 appPID = 0;
    std::optional<QString> appBundleIdentifier;
    TextReplacementMode replacementMode = TextReplacementMode::selectedText;
    TextCaptureDiagnostics diagnostics;
    // The text came from a terminal emulator's own selection, read without a keystroke; a paste
    // lands at the terminal's cursor.
    bool isTerminal = false;
    // The whole field is a word processor's table cell: it is corrected where its words stand, or not
    // at all (pasted over whole, a cell gets a paragraph more, or a copy of its table).
    bool wholeTableCell = false;
    // What the field offered beside the plain text when it was copied (HTML, RTF, its own document
    // format): the paste keeps its formatting. None for a field of plain text.
    std::optional<RichTextContent> richContent;
    // Where a rich field's text was found through accessibility: its corrected words are changed
    // there, one by one. None where the field could not be read so (the rich content is pasted then).
    std::shared_ptr<const InPlaceField> inPlace;
    // The user's key and button presses as counted when the capture ended: any of theirs since, before
    // the correction comes back, is theirs to win.
    std::optional<std::pair<quint64, quint64>> userPressesAtCapture;

    // "full_field", "selection" or "terminal_selection", for the "captureMode" detail of events.
    QString captureMode() const
    {
        if (isTerminal)
            return QStringLiteral("terminal_selection");
        return replacementMode == TextReplacementMode::fullText ? QStringLiteral("full_field")
                                                                : QStringLiteral("selection");
    }

    bool operator==(const TextCorrectionTarget &) const = default;
};

} // namespace qorvel
