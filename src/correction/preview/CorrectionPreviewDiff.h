#pragma once

#include "correction/preview/CorrectionPreviewSegment.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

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

    struct Token {
        QString text;
        // Lower-cased text of words and punctuation; none for whitespace.
        std::optional<QString> comparable;
    };

    static TokenKind kindOf(QStringView character);
    static QList<Token> tokenize(const QString &text);
    static QSet<int> unchangedCorrectedIndexes(const QList<Token> &originalTokens, const QList<Token> &correctedTokens,
                                               const QList<int> &originalMeaningful,
                                               const QList<int> &correctedMeaningful);
    static QList<CorrectionPreviewSegment> merge(const QList<CorrectionPreviewSegment> &segments);
};

} // namespace qorvel
