#pragma once

#include "model/TextChanges.h"

namespace qorvel {

// Where a corrected text differs from its original, with words paired as a reader pairs them. The
// token comparison counts a space as much as a word: a word split or two joined ("alot" -> "a lot",
// "in to" -> "into") adds or takes out a space, and the comparison may then pair spaces, or a word
// that has a twin beside it, and leave the words around them unpaired, so that a word that stays
// ("of", an emoji) is taken out and written again elsewhere. Each run of changes with few words
// between them is paired again here by its words and signs alone, a word split or words joined
// taken as one step where they spell the same letters.
class WordChanges {
public:
    WordChanges() = delete;

    // Changes with at most this many words and signs between them are paired again as one run, while
    // the run holds fewer than `runGrowth` of the original's.
    static constexpr qsizetype runGap = 2;
    static constexpr qsizetype runGrowth = 64;
    // Pairing a run weighs each of its words and signs against each of the other side's, in time in
    // proportion to their product: a run with more than `runLimit` on either side (a change of a text
    // that differs past the comparison's bound) is left as the token comparison found it, and so are
    // the runs after `pairingBudget` such weighings in all.
    static constexpr qsizetype runLimit = 256;
    static constexpr qint64 pairingBudget = 1'000'000;

    // In order, each with at least one side not empty; either side may be empty (no character around
    // it is taken in), and a change may touch the one before it.
    static QList<TextChange> between(const QString &original, const QString &corrected);
};

} // namespace qorvel
