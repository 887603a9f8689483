#pragma once

#include <QString>
#include <QStringList>

namespace qorvel {

// What of the user's clipboard could not be read from the program that held it, and so could not
// be put back after a correction used the clipboard.
enum class ClipboardLoss {
    none,
    someTypes, // some of its types; what it held is still there in others, or it is a mix
    image,     // its image, in every type it had; everything else is kept
    text,      // its plain text, in every type it had; everything else is kept
    all,       // nothing of it could be read
};

// The types of the user's clipboard that could not be read and those that were: what a notice names.
struct ClipboardForms {
    QStringList lost;
    QStringList kept;

    // The lost forms as the user knows them ("PNG", "HTML", "plain text"), each once; a form whose
    // name a kept type shares too goes by its own type.
    QStringList lostNames() const;
    bool operator==(const ClipboardForms &) const = default;
};

namespace ClipboardTypes {
// The types plain text comes under: MIME's, and X's own text targets.
bool isPlainText(const QString &type);
bool isImage(const QString &type);
// Text with its formatting: HTML, RTF.
bool isFormattedText(const QString &type);
// A type as the user knows the form it holds.
QString formName(const QString &type);
} // namespace ClipboardTypes

} // namespace qorvel
