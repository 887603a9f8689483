#include "correction/pipeline/CorrectionChunker.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <vector>

namespace qorvel {

namespace {

bool isBreakAfter(QStringView character)
{
    if (character.isEmpty())
        return false;
    // Qt's space test is the Unicode White_Space property; a cluster counts by its first scalar
    // (no whitespace lies outside the Basic Multilingual Plane, so the first unit decides).
    if (character.front().isSpace())
        return true;
    if (character.size() != 1)
        return false;
    switch (character.front().unicode()) {
    case u'.':
    case u'!':
    case u'?':
    case u';':
    case u',':
    case u':':
        return true;
    default:
        return false;
    }
}

} // namespace

CorrectionChunker::CorrectionChunker(qsizetype maximumCharacters)
    : m_maximumCharacters(maximumCharacters)
{
}

QStringList CorrectionChunker::chunks(const QString &text) const
{
    const qsizetype limit = m_maximumCharacters;
    if (text.size() <= limit)
        return {text};

    // Lines end at each line feed that is a character of its own; a line feed after a carriage
    // return belongs to that one character and does not end a line.
    QStringView view(text);
    QStringList pieces;
    qsizetype lineStart = 0;
    auto addLine = [&](qsizetype end) {
        pieces.append(splitLongUnit(view.sliced(lineStart, end - lineStart)));
        lineStart = end;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'\n' && (i == 0 || text.at(i - 1) != u'\r'))
            addLine(i + 1);
    }
    addLine(text.size()); // the last line, empty after a final line feed

    QStringList result;
    QString current;
    for (const QString &piece : std::as_const(pieces)) {
        if (!current.isEmpty() && current.size() + piece.size() > limit) {
            result.append(current);
            current.clear();
        }
        if (piece.size() < limit) {
            current.append(piece);
        } else {
            if (!current.isEmpty()) {
                result.append(current);
                current.clear();
            }
            result.append(piece);
        }
    }
    if (!current.isEmpty())
        result.append(current);
    return result;
}

QStringList CorrectionChunker::splitLongUnit(QStringView line) const
{
    const qsizetype limit = m_maximumCharacters;
    if (line.size() <= limit)
        return {line.toString()};

    // Grapheme boundaries of the line, computed once; every walk below steps through them.
    std::vector<qsizetype> boundaries;
    boundaries.reserve(size_t(line.size()) + 1);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line);
    boundaries.push_back(0);
    for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary())
        boundaries.push_back(next);
    if (boundaries.back() != line.size())
        boundaries.push_back(line.size());

    QStringList pieces;
    size_t startIndex = 0;
    const size_t lastIndex = boundaries.size() - 1;
    while (startIndex < lastIndex) {
        const qsizetype start = boundaries[startIndex];
        size_t index = startIndex;
        size_t lastBreak = 0; // 0: none in this walk (a break is always after the start)
        while (index < lastIndex) {
            const qsizetype from = boundaries[index];
            const qsizetype length = boundaries[index + 1] - from;
            if (length > limit)
                throw CorrectionChunkingError(CorrectionChunkingError::Kind::characterExceedsLimit);
            if (boundaries[index + 1] - start > limit)
                break;
            ++index;
            if (isBreakAfter(line.sliced(from, length)))
                lastBreak = index;
        }
        size_t endIndex = index;
        if (index < lastIndex && lastBreak != 0)
            endIndex = lastBreak;
        const qsizetype end = boundaries[endIndex];
        pieces.append(line.sliced(start, end - start).toString());
        startIndex = endIndex;
    }
    return pieces;
}

} // namespace qorvel
