#pragma once

#include "model/RichTextGlyphs.h"

#include <QList>
#include <QString>

#include <optional>

namespace qorvel {

// A source range of a rich document and what replaces it.
struct RichTextEdit {
    qsizetype from = 0;
    qsizetype to = 0;
    QString with;
};

// Places the changes between a copied text and its correction in the rich document copied with it.
// Pure functions.
class RichTextPlacement {
public:
    RichTextPlacement() = delete;

    // The glyph that shows each character of `copied`: -1 for whitespace (which the two lay out their
    // own ways) and for a list's label that only the plain text has (a bullet or a number and the
    // spaces after it, at the start of a line, where the document begins a block). Absent when the
    // document does not read as the copied text: the plain text may leave out breaks, whitespace and
    // soft hyphens, and nothing else.
    static std::optional<QList<qsizetype>> align(const RichTextGlyphs &document, const QString &copied);

    // The source edits that make the document show `corrected`, in order; absent when a change cannot
    // be placed. Each change goes where it stands, into the run that holds its first character that is
    // not whitespace: its characters in other runs are taken out of those, which is sound only where
    // they are whitespace or look the same (the same formatting, nothing shown between). A change that
    // touches a break, an image's text or a list's label, or brings a new line, cannot be placed. An
    // insertion joins the run before it, as typed text would; after whitespace, the whitespace's run.
    static std::optional<QList<RichTextEdit>> place(const RichTextGlyphs &document, const QString &copied,
                                                    const QString &corrected);

    // Whether the document reads as `copied` and all of that text stands in one run.
    static bool isOneRun(const RichTextGlyphs &document, const QString &copied);
};

} // namespace qorvel
