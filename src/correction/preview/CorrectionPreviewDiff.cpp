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
    QString lower = text.toLower();
    const bool ascii = std::all_of(lower.cbegin(), lower.cend(), [](QChar c) { return c.unicode() < 0x80; });
    return ascii ? lower : lower.normalized(QString::NormalizationForm_C);
}

} // namespace

CorrectionPreviewDiff::TokenKind CorrectionPreviewDiff::kindOf(QStringView character)
{
    // Most characters are one UTF-16 unit: classify those without decoding.
    if (character.size() == 1) {
        const char16_t unit = character.front().unicode();
        if (isWhitespaceOrNewline(unit))
            return TokenKind::whitespace;
        if (isLetter(unit) || isDecimalDigit(unit) || unit == u'\'' || unit == u'\u2019' || unit == u'-')
            return TokenKind::word;
        return TokenKind::punctuation;
    }
    const QList<uint> scalars = character.toUcs4();
    if (allScalars(scalars, isWhitespaceOrNewline))
        return TokenKind::whitespace;
    if (allScalars(scalars, isLetter) || allScalars(scalars, isDecimalDigit))
        return TokenKind::word;
    return TokenKind::punctuation;
}

template<typename Visit>
void CorrectionPreviewDiff::forEachToken(QStringView text, Visit visit)
{
    qsizetype tokenStart = 0;
    std::optional<TokenKind> currentKind;

    auto flush = [&](qsizetype end) {
        bool more = true;
        if (end > tokenStart)
            more = visit(Token{text.mid(tokenStart, end - tokenStart), currentKind != TokenKind::whitespace});
        tokenStart = end;
        return more;
    };

    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), int(text.size()));
    qsizetype characterStart = 0;
    while (characterStart < text.size()) {
        qsizetype characterEnd = finder.toNextBoundary();
        if (characterEnd <= characterStart)
            characterEnd = text.size();
        const TokenKind kind = kindOf(text.mid(characterStart, characterEnd - characterStart));
        if (kind != currentKind) {
            if (!flush(characterStart))
                return;
            currentKind = kind;
        }
        characterStart = characterEnd;
    }
    flush(text.size());
}

QList<CorrectionPreviewDiff::Token> CorrectionPreviewDiff::tokenize(QStringView text)
{
    QList<Token> tokens;
    forEachToken(text, [&](const Token &token) {
        tokens.append(token);
        return true;
    });
    return tokens;
}

qsizetype CorrectionPreviewDiff::meaningfulTokenCount(QStringView text, qsizetype limit)
{
    qsizetype count = 0;
    forEachToken(text, [&](const Token &token) {
        if (token.isMeaningful)
            ++count;
        return count <= limit;
    });
    return count;
}

QList<CorrectionPreviewSegment> CorrectionPreviewDiff::segments(const QString &original, const QString &corrected)
{
    // Texts beyond the bound are shown unhighlighted; finding that out needs no token list.
    const qsizetype correctedCount = meaningfulTokenCount(corrected, maximumMeaningfulTokens);
    if (correctedCount == 0 || correctedCount > maximumMeaningfulTokens
        || meaningfulTokenCount(original, maximumMeaningfulTokens) > maximumMeaningfulTokens)
        return {CorrectionPreviewSegment{corrected, false}};

    const QList<Token> originalTokens = tokenize(original);
    const QList<Token> correctedTokens = tokenize(corrected);

    auto meaningfulIndexes = [](const QList<Token> &tokens) {
        QList<int> indexes;
        for (int i = 0; i < tokens.size(); ++i)
            if (tokens[i].isMeaningful)
                indexes.append(i);
        return indexes;
    };
    const QList<int> originalMeaningful = meaningfulIndexes(originalTokens);
    const QList<int> correctedMeaningful = meaningfulIndexes(correctedTokens);

    const QSet<int> unchanged =
        unchangedCorrectedIndexes(originalTokens, correctedTokens, originalMeaningful, correctedMeaningful);

    QList<Run> runs;
    runs.reserve(correctedTokens.size());
    for (int i = 0; i < correctedTokens.size(); ++i) {
        const Token &token = correctedTokens[i];
        runs.append({token.text, token.isMeaningful && !unchanged.contains(i)});
    }
    return merge(runs);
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
            const QString comparable = comparableOf(tokens[index].text.toString());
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
    for (size_t i = 1; i <= n; ++i) {
        const int *above = table.data() + (i - 1) * width;
        int *row = table.data() + i * width;
        const int ai = a[i - 1];
        for (size_t j = 1; j <= m; ++j)
            row[j] = ai == b[j - 1] ? above[j - 1] + 1 : std::max(above[j], row[j - 1]);
    }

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

QList<CorrectionPreviewSegment> CorrectionPreviewDiff::merge(const QList<Run> &runs)
{
    QList<Run> merged;
    for (const Run &run : runs) {
        if (!merged.isEmpty() && merged.last().isChanged == run.isChanged)
            merged.last().text = QStringView(merged.last().text.data(), run.text.data() + run.text.size());
        else
            merged.append(run);
    }
    QList<CorrectionPreviewSegment> segments;
    segments.reserve(merged.size());
    for (const Run &run : merged)
        segments.append({run.text.toString(), run.isChanged});
    return segments;
}

} // namespace qorvel
