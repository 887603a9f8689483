#include "correction/preview/CorrectionPreviewDiff.h"

#include <QHash>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <vector>

namespace qorvel {

namespace {

bool isWhitespaceOrNewline(char32_t scalar)
{
    if ((scalar >= 0x09 && scalar <= 0x0D) || scalar == 0x85)
        return true;
    switch (QChar::category(scalar)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

// Letters in the wide sense: letters and the marks that combine with them.
bool isLetter(char32_t scalar)
{
    switch (QChar::category(scalar)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

bool isDecimalDigit(char32_t scalar)
{
    return QChar::category(scalar) == QChar::Number_DecimalDigit;
}

template<typename Predicate>
bool allScalars(const QList<uint> &scalars, Predicate predicate)
{
    return std::all_of(scalars.begin(), scalars.end(), [&](uint scalar) { return predicate(char32_t(scalar)); });
}

// Comparables match when their lower-cased texts are canonically equivalent.
QString comparableOf(const QString &text)
{
    return text.toLower().normalized(QString::NormalizationForm_C);
}

} // namespace

CorrectionPreviewDiff::TokenKind CorrectionPreviewDiff::kindOf(QStringView character)
{
    const QList<uint> scalars = character.toUcs4();
    if (allScalars(scalars, isWhitespaceOrNewline))
        return TokenKind::whitespace;
    if (allScalars(scalars, isLetter) || allScalars(scalars, isDecimalDigit))
        return TokenKind::word;
    if (character == u"'" || character == u"\u2019" || character == u"-")
        return TokenKind::word;
    return TokenKind::punctuation;
}

QList<CorrectionPreviewDiff::Token> CorrectionPreviewDiff::tokenize(const QString &text)
{
    QList<Token> tokens;
    qsizetype tokenStart = 0;
    std::optional<TokenKind> currentKind;

    auto flush = [&](qsizetype end) {
        if (end > tokenStart) {
            Token token{text.mid(tokenStart, end - tokenStart), std::nullopt};
            if (currentKind != TokenKind::whitespace)
                token.comparable = comparableOf(token.text);
            tokens.append(std::move(token));
        }
        tokenStart = end;
    };

    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype characterStart = 0;
    while (characterStart < text.size()) {
        qsizetype characterEnd = finder.toNextBoundary();
        if (characterEnd <= characterStart)
            characterEnd = text.size();
        const TokenKind kind = kindOf(QStringView(text).mid(characterStart, characterEnd - characterStart));
        if (kind != currentKind) {
            flush(characterStart);
            currentKind = kind;
        }
        characterStart = characterEnd;
    }
    flush(text.size());
    return tokens;
}

QList<CorrectionPreviewSegment> CorrectionPreviewDiff::segments(const QString &original, const QString &corrected)
{
    const QList<Token> originalTokens = tokenize(original);
    const QList<Token> correctedTokens = tokenize(corrected);

    auto meaningfulIndexes = [](const QList<Token> &tokens) {
        QList<int> indexes;
        for (int i = 0; i < tokens.size(); ++i)
            if (tokens[i].comparable)
                indexes.append(i);
        return indexes;
    };
    const QList<int> originalMeaningful = meaningfulIndexes(originalTokens);
    const QList<int> correctedMeaningful = meaningfulIndexes(correctedTokens);

    if (correctedMeaningful.isEmpty() || originalMeaningful.size() > maximumMeaningfulTokens
        || correctedMeaningful.size() > maximumMeaningfulTokens)
        return {CorrectionPreviewSegment{corrected, false}};

    const QSet<int> unchanged =
        unchangedCorrectedIndexes(originalTokens, correctedTokens, originalMeaningful, correctedMeaningful);

    QList<CorrectionPreviewSegment> perToken;
    perToken.reserve(correctedTokens.size());
    for (int i = 0; i < correctedTokens.size(); ++i) {
        const Token &token = correctedTokens[i];
        perToken.append({token.text, token.comparable.has_value() && !unchanged.contains(i)});
    }
    return merge(perToken);
}

QSet<int> CorrectionPreviewDiff::unchangedCorrectedIndexes(const QList<Token> &originalTokens,
                                                           const QList<Token> &correctedTokens,
                                                           const QList<int> &originalMeaningful,
                                                           const QList<int> &correctedMeaningful)
{
    // Equal comparables get equal numbers, so the table compares integers.
    QHash<QString, int> numbers;
    auto numbered = [&](const QList<Token> &tokens, const QList<int> &indexes) {
        std::vector<int> values;
        values.reserve(size_t(indexes.size()));
        for (int index : indexes) {
            const QString &comparable = *tokens[index].comparable;
            auto it = numbers.constFind(comparable);
            if (it == numbers.constEnd())
                it = numbers.insert(comparable, int(numbers.size()));
            values.push_back(it.value());
        }
        return values;
    };
    const std::vector<int> a = numbered(originalTokens, originalMeaningful);
    const std::vector<int> b = numbered(correctedTokens, correctedMeaningful);
    const size_t n = a.size();
    const size_t m = b.size();

    QSet<int> result;
    if (n == 0 || m == 0)
        return result;

    const size_t width = m + 1;
    std::vector<int> table((n + 1) * width, 0);
    auto at = [&](size_t i, size_t j) -> int & { return table[i * width + j]; };
    for (size_t i = 1; i <= n; ++i)
        for (size_t j = 1; j <= m; ++j)
            at(i, j) = a[i - 1] == b[j - 1] ? at(i - 1, j - 1) + 1 : std::max(at(i - 1, j), at(i, j - 1));

    size_t i = n;
    size_t j = m;
    while (i > 0 && j > 0) {
        if (a[i - 1] == b[j - 1]) {
            result.insert(correctedMeaningful[int(j - 1)]);
            --i;
            --j;
        } else if (at(i - 1, j) >= at(i, j - 1)) {
            --i;
        } else {
            --j;
        }
    }
    return result;
}

QList<CorrectionPreviewSegment> CorrectionPreviewDiff::merge(const QList<CorrectionPreviewSegment> &segments)
{
    QList<CorrectionPreviewSegment> merged;
    for (const CorrectionPreviewSegment &segment : segments) {
        if (!merged.isEmpty() && merged.last().isChanged == segment.isChanged)
            merged.last().text += segment.text;
        else
            merged.append(segment);
    }
    return merged;
}

} // namespace qorvel
