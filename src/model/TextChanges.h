#pragma once

#include <QList>
#include <QString>

namespace qorvel {

// A run of the original text (UTF-16 positions [from, to)) that the corrected text replaces with `with`,
// which stands at `withFrom` in the corrected text.
struct TextChange {
    qsizetype from = 0;
    qsizetype to = 0;
    qsizetype withFrom = 0;
    QString with;

    bool operator==(const TextChange &) const = default;
};

// Where a corrected text differs from its original. Pure functions; the comparison takes time in
// proportion to the texts' length times the number of tokens that differ, so a long text with a few
// slips is compared quickly, and never skipped; it is bounded, so that texts that differ nearly
// everywhere are compared in a bounded time too, what is left past the bound counting as one change.
class TextChanges {
public:
    TextChanges() = delete;

    // Steps of the comparison before what is left counts as changed as a whole.
    static constexpr qint64 comparisonBudget = 10'000'000;

    // Where `corrected` differs from `original`, token by token (tokens: a word of letters, digits,
    // marks, '_' and the zero-width joiners (surrogates count as word characters), a run of
    // whitespace, or one other character), in order, non-overlapping, never empty on both sides. The
    // fewest tokens are changed.
    static QList<TextChange> between(const QString &original, const QString &corrected);

    // The same changes, each narrowed to the characters that differ: the common start and end of the
    // replaced text and its replacement left out, never splitting a grapheme cluster, so "teh" -> "the"
    // becomes "eh" -> "he" at offset 1. A change narrowed to nothing on one side keeps one grapheme of
    // the common text around it, so that both sides are non-empty wherever the texts allow:
    // - a deletion takes the grapheme before it and the grapheme after it (where there is one):
    //   " the" taken out of "the the cat" becomes "e the " -> "e ";
    // - an insertion takes the grapheme before it, or the one after it at the start of the text:
    //   "cat" -> "cats" becomes "t" -> "ts".
    // Changes that the context makes overlap become one.
    static QList<TextChange> narrowed(const QString &original, const QString &corrected);
};

} // namespace qorvel
