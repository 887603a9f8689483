#pragma once

#include "correction/preview/CorrectionPreviewSegment.h"

#include <QList>
#include <QSet>
#include <QString>


namespace qorvel {

// The word-level highlighting of a correction: the corrected text cut into runs, each flagged changed
// or unchanged against the captured text. Joining the runs gives the corrected text back exactly.
class CorrectionPreviewDiff {
public:
    CorrectionPreviewDiff() = delete;

    // Above this many words and punctuation marks on either side the text is shown without highlighting,
    // which keeps the quadratic matching small.
    static constexpr int maximumMeaningfulTokens = 450;

    static QList<CorrectionPreviewSegment> segments(const QString &original, const QString &corrected);

private:
    enum class TokenKind { whitespace, word, punctuation };

    // A view into the tokenized text, which outlives it. Words and punctuation are meaningful; they
    // are compared lower-cased, and only when the texts are diffed at all.
    struct Token {
        QStringView text;
        bool isMeaningful = false;
    };

    static TokenKind kindOf(QStringView character);
    // Calls `visit(token)` for each maximal run of characters of one kind, until it returns false.
    template<typename Visit>
    static void forEachToken(QStringView text, Visit visit);
    static QList<Token> tokenize(QStringView text);
    // Counts words and punctuation, stopping once the count passes `limit`.
    static qsizetype meaningfulTokenCount(QStringView text, qsizetype limit);
    static QSet<int> unchangedCorrectedIndexes(const QList<Token> &originalTokens, const QList<Token> &correctedTokens,
                                               const QList<int> &originalMeaningful,
                                               const QList<int> &correctedMeaningful);
    struct Run {
        QStringView text;
        bool isChanged = false;
    };
    // Joins adjacent runs with the same flag; the joined runs are contiguous in the corrected text.
    static QList<CorrectionPreviewSegment> merge(const QList<Run> &runs);
};

} // namespace qorvel
