#pragma once

#include "model/RichTextGlyphs.h"

#include <QByteArray>
#include <QString>

namespace qorvel {

// Reads the text that an RTF document shows, as a word processor put it on the clipboard: its text
// runs, escapes and \u characters decoded, breaks where paragraphs and lines end; tables of fonts and
// styles, pictures, field instructions and list labels are not its text. Pure functions.
class RtfGlyphs {
public:
    RtfGlyphs() = delete;

    static RichTextGlyphs read(const QByteArray &rtf);
    // `text` written as RTF text: braces and backslashes escaped, every other character beyond ASCII
    // as a \u character in a group of its own.
    static QByteArray escaped(const QString &text);
};

} // namespace qorvel
