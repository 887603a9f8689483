#include "model/WordChanges.h"

#include <QHash>
#include <QStringView>

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

namespace qorvel {

namespace {

// As the token comparison counts them: the joiners belong to the word they join.
bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c.isMark() || c == u'_' || c.isSurrogate() || c == QChar(0x200C)
        || c == QChar(0x200D);
}

// A run of the original and the corrected text that holds changes: [from, to) and [withFrom, withTo),
// the same text before and after it.
struct Run {
    qsizetype from = 0;
    qsizetype to = 0;
    qsizetype withFrom = 0;
    qsizetype withTo = 0;
};

struct Token {
    qsizetype from = 0;
    qsizetype to = 0;
    // Told once, as the pairing asks them of every pair: the same number for the same text of either
    // side; how many letters, marks and digits it holds; whether it ends a line; its first and last
    // character, and its first letter, mark or digit (none in a sign), case folded.
    int number = 0;
    int letters = 0;
    bool lineBreak = false;
    QChar first;
    QChar last;
    QChar firstLetter;
};

bool isLetter(QChar c) { return c.isLetterOrNumber() || c.isMark() || c.isSurrogate(); }

bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x2028) || c == QChar(0x2029);
}

// The words and other signs of [from, to) of `text`, and its whitespace that breaks a line (a
// paragraph's end stays where it is); other whitespace is left out.
std::vector<Token> tokens(const QString &text, qsizetype from, qsizetype to)
{
    std::vector<Token> result;
    for (qsizetype at = from; at < to;) {
        const QChar c = text.at(at);
        qsizetype end = at + 1;
        bool breaks = isLineBreak(c);
        if (isWordCharacter(c)) {
            while (end < to && isWordCharacter(text.at(end)))
                ++end;
        } else if (c.isSpace()) {
            for (; end < to && text.at(end).isSpace(); ++end)
                breaks = breaks || isLineBreak(text.at(end));
        }
        if (!c.isSpace() || breaks) {
            Token token{at, end, 0, 0, breaks, c.toCaseFolded(), text.at(end - 1).toCaseFolded(), QChar()};
            for (qsizetype k = at; k < end; ++k) {
                if (!isLetter(text.at(k)))
                    continue;
                if (token.letters++ == 0)
                    token.firstLetter = text.at(k).toCaseFolded();
            }
            result.push_back(token);
        }
        at = end;
    }
    return result;
}

// Whether [from, to) of `text` holds more than `limit` tokens.
bool holdsMore(const QString &text, qsizetype from, qsizetype to, qsizetype limit)
{
    qsizetype count = 0;
    for (qsizetype at = from; at < to && count <= limit; ++at)
        if (!text.at(at).isSpace()
            && (at == from || !isWordCharacter(text.at(at)) || !isWordCharacter(text.at(at - 1))))
            ++count;
    return count > limit;
}

// One step of a pairing of two runs' tokens: `a` tokens of the original stand for `b` of the
// corrected text; the same token (`same`), another, one for two or three or two or three for one that
// spell the same letters (a word split or words joined: "alot" -> "a lot", "Im" -> "I ' m", "in to"
// -> "into"), a token taken out (1 for 0) or put in (0 for 1).
struct Step {
    int a = 0;
    int b = 0;
    bool same = false;
};

// The steps a pairing may take besides the same token, in the order ties go: a split or a join, a
// changed word, a word taken out or put in.
constexpr std::pair<int, int> kSteps[] = {{1, 2}, {2, 1}, {1, 3}, {3, 1}, {1, 1}, {1, 0}, {0, 1}};

// Pairs the words of runs of changes in bounded time.
class Pairing {
public:
    Pairing(const QString &original, const QString &corrected, QList<TextChange> &result)
        : m_original(original), m_corrected(corrected), m_result(result)
    {
    }

    // The run's changes, each where its texts differ; false, and nothing found, where the run is too
    // long to pair in what is left of the budget.
    bool words(const Run &run)
    {
        if (holdsMore(m_original, run.from, run.to, WordChanges::runLimit)
            || holdsMore(m_corrected, run.withFrom, run.withTo, WordChanges::runLimit))
            return false;
        m_a = tokens(m_original, run.from, run.to);
        m_b = tokens(m_corrected, run.withFrom, run.withTo);
        const qsizetype n = qsizetype(m_a.size());
        const qsizetype m = qsizetype(m_b.size());
        const qint64 cells = qint64(n + 1) * qint64(m + 1);
        if (n > WordChanges::runLimit || m > WordChanges::runLimit || cells > m_budget)
            return false;
        m_budget -= cells;
        QHash<QStringView, int> numbers;
        for (const auto &[text, tokens] : {std::pair(&m_original, &m_a), std::pair(&m_corrected, &m_b)})
            for (Token &token : *tokens) {
                auto found = numbers.constFind(textOf(*text, token));
                if (found == numbers.constEnd())
                    found = numbers.insert(textOf(*text, token), int(numbers.size()));
                token.number = *found;
            }

        // cost[i * (m + 1) + j]: the least cost of pairing a[i..] with b[j..]. The same token costs
        // nothing, another one 2 where the two begin or end alike ("teh" -> "the") and 3 where not
        // ("a a teh" -> "a the": "a" taken out, not changed), any other step 2; a split or a join only
        // where it spells the same letters, so that it is not taken for two changed words beside it
        // ("in to teh" -> "into the").
        std::vector<quint16> cost(size_t(cells), 0);
        const auto at = [m](qsizetype i, qsizetype j) { return size_t(i * (m + 1) + j); };
        // A line's end is never changed into something else, nor taken into a split or a join.
        const auto breaks = [](const std::vector<Token> &tokens, qsizetype first, int count) {
            return std::any_of(tokens.begin() + first, tokens.begin() + first + count,
                               [](const Token &token) { return token.lineBreak; });
        };
        const auto stepCost = [&](qsizetype i, qsizetype j, std::pair<int, int> step) -> int {
            const auto [da, db] = step;
            if (i + da > n || j + db > m)
                return -1;
            if (da == 0 || db == 0)
                return 2;
            if (breaks(m_a, i, da) || breaks(m_b, j, db))
                return -1;
            if (da == 1 && db == 1)
                return same(i, j) ? -1 : (alike(i, j) ? 2 : 3);
            return spelledAlike(i, da, j, db) ? 2 : -1;
        };
        for (qsizetype i = n; i >= 0; --i) {
            for (qsizetype j = m; j >= 0; --j) {
                if (i == n && j == m)
                    continue;
                int best = std::numeric_limits<int>::max();
                if (i < n && j < m && same(i, j))
                    best = cost[at(i + 1, j + 1)];
                for (const auto &step : kSteps)
                    if (const int c = stepCost(i, j, step); c >= 0)
                        best = std::min(best, c + cost[at(i + step.first, j + step.second)]);
                cost[at(i, j)] = quint16(best);
            }
        }
        std::vector<Step> steps;
        for (qsizetype i = 0, j = 0; i < n || j < m;) {
            if (i < n && j < m && same(i, j) && cost[at(i, j)] == cost[at(i + 1, j + 1)]) {
                steps.push_back({1, 1, true});
                ++i;
                ++j;
                continue;
            }
            for (const auto &step : kSteps) {
                const int c = stepCost(i, j, step);
                if (c >= 0 && cost[at(i, j)] == c + cost[at(i + step.first, j + step.second)]) {
                    steps.push_back({step.first, step.second, false});
                    i += step.first;
                    j += step.second;
                    break;
                }
            }
        }
        changes(run, steps);
        return true;
    }

private:
    bool same(qsizetype i, qsizetype j) const { return m_a[i].number == m_b[j].number; }

    // Whether a[i..i+da) and b[j..j+db) hold the same letters, marks and digits, some, but for case
    // and the signs between them.
    bool spelledAlike(qsizetype i, int da, qsizetype j, int db) const
    {
        const auto letters = [](const std::vector<Token> &tokens, qsizetype first, int count) {
            int sum = 0;
            for (qsizetype k = first; k < first + count; ++k)
                sum += tokens[k].letters;
            return sum;
        };
        if (letters(m_a, i, da) != letters(m_b, j, db)
            || (!m_a[i].firstLetter.isNull() && !m_b[j].firstLetter.isNull()
                && m_a[i].firstLetter != m_b[j].firstLetter))
            return false;
        // The next letter, mark or digit of tokens [token, end) from `at` in `text`, case folded; none
        // at the end.
        struct Reader {
            const QString &text;
            const std::vector<Token> &tokens;
            qsizetype token;
            qsizetype end;
            qsizetype at;
            std::optional<QChar> next()
            {
                for (; token < end; at = ++token < end ? tokens[token].from : at) {
                    while (at < tokens[token].to) {
                        const QChar c = text.at(at++);
                        if (isLetter(c))
                            return c.toCaseFolded();
                    }
                }
                return std::nullopt;
            }
        };
        Reader a{m_original, m_a, i, i + da, m_a[i].from};
        Reader b{m_corrected, m_b, j, j + db, m_b[j].from};
        bool any = false;
        for (;;) {
            const std::optional<QChar> x = a.next();
            const std::optional<QChar> y = b.next();
            if (x != y)
                return false;
            if (!x)
                return any;
            any = true;
        }
    }

    // Whether a[i] and b[j] begin or end with the same character, but for case.
    bool alike(qsizetype i, qsizetype j) const { return m_a[i].first == m_b[j].first || m_a[i].last == m_b[j].last; }

    static QStringView textOf(const QString &text, const Token &token)
    {
        return QStringView(text).mid(token.from, token.to - token.from);
    }

    // The changes the steps tell: each step that changes words is a change of its own, and so is
    // whitespace that differs before a step's words; a token taken out or put in is one change with
    // the whitespace before it, one side empty. Changes may touch one another.
    void changes(const Run &run, const std::vector<Step> &steps)
    {
        qsizetype i = 0;
        qsizetype j = 0;
        qsizetype at = run.from;
        qsizetype withAt = run.withFrom;
        for (const Step &step : steps) {
            if (step.a > 0 && step.b > 0) {
                changeUpTo(at, withAt, m_a[i].from, m_b[j].from);
                at = m_a[i + step.a - 1].to;
                withAt = m_b[j + step.b - 1].to;
                if (!step.same)
                    changeUpTo(m_a[i].from, m_b[j].from, at, withAt);
            } else {
                const qsizetype to = step.a > 0 ? m_a[i + step.a - 1].to : at;
                const qsizetype withTo = step.b > 0 ? m_b[j + step.b - 1].to : withAt;
                changeUpTo(at, withAt, to, withTo);
                at = to;
                withAt = withTo;
            }
            i += step.a;
            j += step.b;
        }
        changeUpTo(at, withAt, run.to, run.withTo);
    }

    // [from, to) of the original becomes [withFrom, withTo) of the corrected text, where they differ.
    void changeUpTo(qsizetype from, qsizetype withFrom, qsizetype to, qsizetype withTo)
    {
        const QStringView was = QStringView(m_original).mid(from, to - from);
        const QStringView with = QStringView(m_corrected).mid(withFrom, withTo - withFrom);
        if (was != with)
            m_result.append({from, to, withFrom, with.toString()});
    }

    const QString &m_original;
    const QString &m_corrected;
    QList<TextChange> &m_result;
    std::vector<Token> m_a;
    std::vector<Token> m_b;
    qint64 m_budget = WordChanges::pairingBudget;
};

} // namespace

QList<TextChange> WordChanges::between(const QString &original, const QString &corrected)
{
    const QList<TextChange> changes = TextChanges::between(original, corrected);
    QList<TextChange> result;
    Pairing pairing(original, corrected, result);
    for (qsizetype first = 0; first < changes.size();) {
        // The run: this change and those after it with few words between, while it is short.
        const TextChange &change = changes.at(first);
        Run run{change.from, change.to, change.withFrom, change.withFrom + change.with.size()};
        qsizetype last = first;
        while (last + 1 < changes.size() && !holdsMore(original, run.from, run.to, runGrowth)
               && !holdsMore(original, run.to, changes.at(last + 1).from, runGap)) {
            const TextChange &next = changes.at(last + 1);
            run.to = next.to;
            run.withTo = next.withFrom + next.with.size();
            ++last;
        }
        if (!pairing.words(run)) {
            // Too long to pair again in bounded time: as the token comparison found it.
            for (qsizetype k = first; k <= last; ++k)
                result.append(changes.at(k));
        }
        first = last + 1;
    }
    return result;
}

} // namespace qorvel
