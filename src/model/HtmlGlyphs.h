#pragma once

#include "model/RichTextGlyphs.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace qorvel {

// Reads the text that an HTML fragment shows, as a browser or a word processor put it on the
// clipboard: its text nodes, entities decoded, breaks where blocks and lines begin or end, an image
// as its alternative text. Pure functions.
class HtmlGlyphs {
public:
    HtmlGlyphs() = delete;

    // A start tag met while reading, its name in lower case and its attributes' values decoded.
    struct Element {
        QString name;
        QList<std::pair<QString, QString>> attributes;

        std::optional<QString> attribute(const QString &attributeName) const;
    };

    // The HTML's shown text; `elements` collects the start tags met, in order.
    static RichTextGlyphs read(const QString &html, QList<Element> *elements = nullptr);

    // Whether the element carries a look of its own (a style, a class, a font's face, colour or size,
    // an alignment or direction) rather than only the look of the text around it.
    static bool isPresentational(const Element &element);
    // Whether its style is the whole computed style of the context a browser wrote around a copied
    // fragment (all the inherited properties of text, even widows and orphans), which a plain paste
    // takes from the field by itself.
    static bool carriesContextStyle(const Element &element);
};

} // namespace qorvel
