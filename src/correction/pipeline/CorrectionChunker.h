#pragma once

#include "model/CorrectionChunkingError.h"

#include <QString>
#include <QStringList>

namespace qorvel {

// Cuts a text into consecutive chunks of at most `maximumCharacters` UTF-16 code units, preferring
// line ends, then whitespace and clause punctuation, and cutting inside a word only when it must.
// Joining the chunks gives back the text exactly; a grapheme cluster is never split.
class CorrectionChunker {
public:
    explicit CorrectionChunker(qsizetype maximumCharacters);

    qsizetype maximumCharacters() const { return m_maximumCharacters; }

    // Never empty: a text within the limit, the empty text included, is its own single chunk.
    // Throws CorrectionChunkingError when one character is longer than the limit.
    QStringList chunks(const QString &text) const;

private:
    QStringList splitLongUnit(QStringView line) const;

    qsizetype m_maximumCharacters;
};

} // namespace qorvel
