#pragma once

#include "model/ClipboardLoss.h"
#include "model/QorvelDiagnosticDetails.h"

#include <QString>

namespace qorvel {

// Facts about the keyboard copies of one capture, carried into the correction's diagnostic events.
struct TextCaptureDiagnostics {
    // "empty", "selected" or "unknown": what the inspection said about the selection.
    QString selectionInfo = QStringLiteral("unknown");
    // The target runs on a Chromium runtime with renderer accessibility.
    bool isChromium = false;
    // Copy keystrokes after which the clipboard never changed.
    int unansweredCopies = 0;
    // Seconds the target took to answer its slowest Copy.
    double slowestCopyAnswer = 0;
    // What the user's clipboard held that could not be read, to be put back.
    ClipboardLoss clipboardLoss = ClipboardLoss::none;
    // Its types that could not be read, and those that were: what a notice of the loss names.
    ClipboardForms clipboardForms;

    bool operator==(const TextCaptureDiagnostics &) const = default;
};

// Copies a capture's diagnostics into the four detail fields "copyMS", "unansweredCopies",
// "selectionInfo" and "chromium"; the other fields stay as they are.
void noteCaptureDiagnostics(QorvelDiagnosticDetails &details, const TextCaptureDiagnostics &diagnostics);

} // namespace qorvel
