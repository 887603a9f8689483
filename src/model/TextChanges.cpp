#include "model/TextChanges.h"

#include <QHash>
#include <QStringView>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <vector>

namespace qorvel {

namespace {

bool isWordCharacter(QChar c)
{
    // The joiners belong to the word they join (emoji sequences, Indic and Persian spellings).
    return c.isLetterOrNumber() || c.isMark() || c == u'_' || c.isSurrogate() || c == QChar(0x200C)
        || c == QChar(0x200D);
}

// The text cut into words, whitespace runs and single other characters.
QList<QStringView> tokens(const QString &text)
{
    QList<QStringView> result;
    const qsizetype n = text.size();
    qsizetype at = 0;
    while (at < n) {
        qsizetype end = at + 1;
        const QChar c = text.at(at);
        if (isWordCharacter(c)) {
            while (end < n && isWordCharacter(text.at(end)))
                ++end;
        } else if (c.isSpace()) {
            while (end < n && text.at(end).isSpace())
                ++end;
        }
        result.append(QStringView(text).mid(at, end - at));
        at = end;
    }
    return result;
}

// The shortest edit between two sequences of token numbers (Myers' O((N+M)D) comparison, in linear
// space: the path is bisected where the searches from both ends meet). Marks the tokens that stay.
// The work is bounded: a comparison of texts that differ nearly everywhere would take time in the
// square of their length; past the bound, what is left to compare counts as changed as a whole.
class TokenDiff {
public:
    TokenDiff(const std::vector<int> &a, const std::vector<int> &b, qint64 budget)
        : m_a(a), m_b(b), m_budget(budget), keptA(a.size(), false), keptB(b.size(), false)
    {
        compare(0, qsizetype(a.size()), 0, qsizetype(b.size()));
    }

private:
    const std::vector<int> &m_a;
    const std::vector<int> &m_b;
    qint64 m_budget;

public:
    std::vector<bool> keptA;
    std::vector<bool> keptB;

private:
    void compare(qsizetype a0, qsizetype a1, qsizetype b0, qsizetype b1)
    {
        while (a0 < a1 && b0 < b1 && m_a[a0] == m_b[b0]) {
            keptA[a0++] = true;
            keptB[b0++] = true;
        }
        while (a0 < a1 && b0 < b1 && m_a[a1 - 1] == m_b[b1 - 1]) {
            keptA[--a1] = true;
            keptB[--b1] = true;
        }
        if (a0 == a1 || b0 == b1)
            return;
        bisect(a0, a1, b0, b1);
    }

    void bisect(qsizetype a0, qsizetype a1, qsizetype b0, qsizetype b1)
    {
        const qsizetype n = a1 - a0;
        const qsizetype m = b1 - b0;
        const qsizetype maxD = (n + m + 1) / 2;
        const qsizetype offset = maxD;
        const qsizetype length = 2 * maxD + 2;
        std::vector<qsizetype> forward(length, -1);
        std::vector<qsizetype> backward(length, -1);
        forward[offset + 1] = 0;
        backward[offset + 1] = 0;
        const qsizetype delta = n - m;
        // With an odd difference the forward search meets the backward one, otherwise the reverse.
        const bool forwardMeets = delta % 2 != 0;
        qsizetype k1start = 0, k1end = 0, k2start = 0, k2end = 0;
        for (qsizetype d = 0; d < maxD; ++d) {
            m_budget -= 2 * d + 1;
            if (m_budget < 0)
                return; // all of it changes
            for (qsizetype k1 = -d + k1start; k1 <= d - k1end; k1 += 2) {
                const qsizetype k1offset = offset + k1;
                qsizetype x1 = k1 == -d || (k1 != d && forward[k1offset - 1] < forward[k1offset + 1])
                                   ? forward[k1offset + 1]
                                   : forward[k1offset - 1] + 1;
                qsizetype y1 = x1 - k1;
                while (x1 < n && y1 < m && m_a[a0 + x1] == m_b[b0 + y1]) {
                    ++x1;
                    ++y1;
                }
                forward[k1offset] = x1;
                if (x1 > n) {
                    k1end += 2;
                } else if (y1 > m) {
                    k1start += 2;
                } else if (forwardMeets) {
                    const qsizetype k2offset = offset + delta - k1;
                    if (k2offset >= 0 && k2offset < length && backward[k2offset] != -1
                        && x1 >= n - backward[k2offset])
                        return split(a0, a1, b0, b1, x1, y1);
                }
            }
            for (qsizetype k2 = -d + k2start; k2 <= d - k2end; k2 += 2) {
                const qsizetype k2offset = offset + k2;
                qsizetype x2 = k2 == -d || (k2 != d && backward[k2offset - 1] < backward[k2offset + 1])
                                   ? backward[k2offset + 1]
                                   : backward[k2offset - 1] + 1;
                qsizetype y2 = x2 - k2;
                while (x2 < n && y2 < m && m_a[a1 - 1 - x2] == m_b[b1 - 1 - y2]) {
                    ++x2;
                    ++y2;
                }
                backward[k2offset] = x2;
                if (x2 > n) {
                    k2end += 2;
                } else if (y2 > m) {
                    k2start += 2;
                } else if (!forwardMeets) {
                    const qsizetype k1offset = offset + delta - k2;
                    if (k1offset >= 0 && k1offset < length && forward[k1offset] != -1) {
                        const qsizetype x1 = forward[k1offset];
                        const qsizetype y1 = offset + x1 - k1offset;
                        if (x1 >= n - x2)
                            return split(a0, a1, b0, b1, x1, y1);
                    }
                }
            }
        }
        // No token in common: all of it changes.
    }

    void split(qsizetype a0, qsizetype a1, qsizetype b0, qsizetype b1, qsizetype x, qsizetype y)
    {
        compare(a0, a0 + x, b0, b0 + y);
        compare(a0 + x, a1, b0 + y, b1);
    }
};

// Grapheme cluster boundaries of one text.
class Graphemes {
public:
    explicit Graphemes(const QString &text) : m_finder(QTextBoundaryFinder::Grapheme, text), m_size(text.size()) {}

    bool isBoundary(qsizetype at)
    {
        if (at <= 0 || at >= m_size)
            return true;
        m_finder.setPosition(at);
        return m_finder.isAtBoundary();
    }
    // The length of the grapheme that ends at `at`, or begins there.
    qsizetype before(qsizetype at)
    {
        m_finder.setPosition(at);
        const qsizetype previous = m_finder.toPreviousBoundary();
        return previous < 0 ? 0 : at - previous;
    }
    qsizetype after(qsizetype at)
    {
        m_finder.setPosition(at);
        const qsizetype next = m_finder.toNextBoundary();
        return next < 0 ? 0 : next - at;
    }

private:
    QTextBoundaryFinder m_finder;
    qsizetype m_size;
};

} // namespace

QList<TextChange> TextChanges::between(const QString &original, const QString &corrected)
{
    const QList<QStringView> a = tokens(original);
    const QList<QStringView> b = tokens(corrected);
    // Tokens as numbers, so the comparison compares integers.
    QHash<QStringView, int> numbers;
    auto numbered = [&numbers](const QList<QStringView> &list) {
        std::vector<int> result;
        result.reserve(list.size());
        for (const QStringView token : list) {
            auto found = numbers.constFind(token);
            if (found == numbers.constEnd())
                found = numbers.insert(token, int(numbers.size()));
            result.push_back(*found);
        }
        return result;
    };
    const std::vector<int> na = numbered(a);
    const std::vector<int> nb = numbered(b);
    const TokenDiff diff(na, nb, comparisonBudget);

    auto offsetOf = [](const QList<QStringView> &list, const QString &text, qsizetype index) {
        return index < list.size() ? qsizetype(list.at(index).data() - text.constData()) : text.size();
    };
    QList<TextChange> result;
    qsizetype i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        if (i < a.size() && j < b.size() && diff.keptA[i] && diff.keptB[j]) {
            ++i;
            ++j;
            continue;
        }
        const qsizetype fromToken = i, withToken = j;
        while (i < a.size() && !diff.keptA[i])
            ++i;
        while (j < b.size() && !diff.keptB[j])
            ++j;
        const qsizetype withFrom = offsetOf(b, corrected, withToken);
        result.append({offsetOf(a, original, fromToken), offsetOf(a, original, i), withFrom,
                       corrected.mid(withFrom, offsetOf(b, corrected, j) - withFrom)});
    }
    return result;
}

QList<TextChange> TextChanges::narrowed(const QString &original, const QString &corrected)
{
    Graphemes inOriginal(original);
    Graphemes inCorrected(corrected);
    auto atBoundaries = [&](qsizetype at, qsizetype withAt) {
        return inOriginal.isBoundary(at) && inCorrected.isBoundary(withAt);
    };
    QList<TextChange> result;
    for (const TextChange &change : between(original, corrected)) {
        // The text around a change is the same in both, so its ends move together.
        qsizetype from = change.from;
        qsizetype to = change.to;
        qsizetype withFrom = change.withFrom;
        qsizetype withTo = change.withFrom + change.with.size();
        // A token may end inside a cluster (a joiner's neighbour): out to whole clusters first.
        while (from > 0 && withFrom > 0 && !atBoundaries(from, withFrom)) {
            --from;
            --withFrom;
        }
        while (to < original.size() && withTo < corrected.size() && !atBoundaries(to, withTo)) {
            ++to;
            ++withTo;
        }
        qsizetype common = 0;
        const auto sameAt = [&](qsizetype at, qsizetype withAt) { return original.at(at) == corrected.at(withAt); };
        while (common < std::min(to - from, withTo - withFrom) && sameAt(from + common, withFrom + common))
            ++common;
        while (common > 0 && !atBoundaries(from + common, withFrom + common))
            --common;
        from += common;
        withFrom += common;
        common = 0;
        while (common < std::min(to - from, withTo - withFrom) && sameAt(to - 1 - common, withTo - 1 - common))
            ++common;
        while (common > 0 && !atBoundaries(to - common, withTo - common))
            --common;
        to -= common;
        withTo -= common;

        const bool inserts = from == to;
        const bool deletes = withFrom == withTo;
        if (inserts || deletes) {
            const qsizetype before = from > 0 ? inOriginal.before(from) : 0;
            from -= before;
            withFrom -= before;
            if (deletes || before == 0) {
                const qsizetype after = to < original.size() ? inOriginal.after(to) : 0;
                to += after;
                withTo += after;
            }
        }
        if (!result.isEmpty() && from < result.last().to) {
            // The context reached into the change before: one change of both.
            TextChange &previous = result.last();
            previous.to = to;
            previous.with = corrected.mid(previous.withFrom, withTo - previous.withFrom);
            continue;
        }
        result.append({from, to, withFrom, corrected.mid(withFrom, withTo - withFrom)});
    }
    return result;
}

} // namespace qorvel
