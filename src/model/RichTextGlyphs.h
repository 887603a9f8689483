#pragma once

#include <QList>
#include <QString>

namespace qorvel {

// One character of the text a rich document shows, and where it stands in the document's source.
struct RichTextGlyph {
    QChar ch;
    // Its source, [from, to): a tag, an entity or an escape may stand for one character.
    qsizetype from = 0;
    qsizetype to = 0;
    // The run of text that holds it (an HTML text node, an RTF text run), whose source is plain text
    // with no markup inside; -1 for a break between blocks or lines, which has no source of its own.
    int run = -1;
    // The formatting in effect: two runs with the same number look the same (the same elements or
    // groups open around them, with the same attributes or control words).
    int format = -1;
    // Shown, but not text that can change: an image's alternative text.
    bool fixed = false;

    bool isBreak() const { return run < 0; }
};

// The text a rich document shows, glyph by glyph in the order of its source.
struct RichTextGlyphs {
    QList<RichTextGlyph> glyphs;
    // False when the source could not be read to its end (a tag or a group left open): nothing in it
    // can then be placed.
    bool readable = true;
};

inline bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x85) || c == QChar(0x2028)
        || c == QChar(0x2029);
}

} // namespace qorvel
