#include "model/FieldTextAlignment.h"

#include "model/WordChanges.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace qorvel {

namespace {

// Characters one reader shows and another may not: a soft hyphen, an object's place, zero widths.
bool isIgnorable(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x00AD || u == 0xFFFC || u == 0x200B || u == 0xFEFF;
}

// Both readers' whitespace, whatever its kind, is one space; a non-breaking hyphen is a hyphen.
QChar key(QChar c)
{
    if (c.isSpace() || c.unicode() == 0x00A0 || c.unicode() == 0x2028 || c.unicode() == 0x2029)
        return QChar(u' ');
    if (c.unicode() == 0x2011)
        return QChar(u'-');
    return c;
}

bool isSignificant(QChar c) { return !isIgnorable(c) && key(c) != u' '; }

bool isWordCharacter(QChar c) { return c.isLetterOrNumber() || c.isMark(); }

bool hasLineBreak(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c.unicode() == 0x2028 || c.unicode() == 0x2029;
    });
}

// Whether the next `run` significant characters from `i` in `a` and from `j` in `b` are the same, the
// first of each standing right there. Fewer will do where `a` ends first.
bool sameRunAt(const QString &a, qsizetype i, const QString &b, qsizetype j, qsizetype bEnd, qsizetype run)
{
    if (i >= a.size() || j >= bEnd || !isSignificant(a.at(i)) || !isSignificant(b.at(j)))
        return false;
    qsizetype matched = 0;
    while (matched < run) {
        while (i < a.size() && !isSignificant(a.at(i)))
            ++i;
        while (j < bEnd && !isSignificant(b.at(j)))
            ++j;
        if (i >= a.size())
            return matched > 0;
        if (j >= bEnd || key(a.at(i)) != key(b.at(j)))
            return false;
        ++matched;
        ++i;
        ++j;
    }
    return true;
}

// A change of the copy: its [from, to) becomes the corrected text's [withFrom, withTo); the texts are
// the same before and after it.
struct Span {
    qsizetype from = 0;
    qsizetype to = 0;
    qsizetype withFrom = 0;
    qsizetype withTo = 0;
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

// The change without what its two sides begin and end alike with, in whole graphemes.
Span stripped(Span span, const QString &copied, const QString &corrected, Graphemes &inCopied, Graphemes &inCorrected)
{
    const auto atBoundaries = [&](qsizetype at, qsizetype withAt) {
        return inCopied.isBoundary(at) && inCorrected.isBoundary(withAt);
    };
    // Out to whole graphemes first: the text around a change is the same in both.
    while (span.from > 0 && span.withFrom > 0 && !atBoundaries(span.from, span.withFrom)) {
        --span.from;
        --span.withFrom;
    }
    while (span.to < copied.size() && span.withTo < corrected.size() && !atBoundaries(span.to, span.withTo)) {
        ++span.to;
        ++span.withTo;
    }
    qsizetype common = 0;
    while (common < std::min(span.to - span.from, span.withTo - span.withFrom)
           && copied.at(span.from + common) == corrected.at(span.withFrom + common))
        ++common;
    while (common > 0 && !atBoundaries(span.from + common, span.withFrom + common))
        --common;
    span.from += common;
    span.withFrom += common;
    common = 0;
    while (common < std::min(span.to - span.from, span.withTo - span.withFrom)
           && copied.at(span.to - 1 - common) == corrected.at(span.withTo - 1 - common))
        ++common;
    while (common > 0 && !atBoundaries(span.to - common, span.withTo - common))
        --common;
    span.to -= common;
    span.withTo -= common;
    return span;
}

// Two changes in the copy's order that overlap, as one: the later one's coordinates hold from its
// start on, as the earlier one's do up to its own.
Span joined(const Span &earlier, const Span &later)
{
    const qsizetype from = std::min(earlier.from, later.from);
    const qsizetype to = std::max(earlier.to, later.to);
    return {from, to, earlier.withFrom - (earlier.from - from), later.withTo + (to - later.to)};
}

// Places the changes of a corrected text in the field's pieces: each over characters that stand one
// after another in one editable piece (across no piece's end and no object), with as little of the
// text around it as it needs.
class EditPlacement {
public:
    // How far a change that takes out or puts in a repeat may be moved along it.
    static constexpr qsizetype slideLimit = 64;

    EditPlacement(const QString &copied, const QString &corrected, const QList<FieldTextPiece> &pieces,
                  const QList<FieldTextAlignment::Place> &places)
        : m_copied(copied), m_corrected(corrected), m_inCopied(copied), m_inCorrected(corrected),
          m_runStart(copied.size(), -1)
    {
        // For each unit of the copy, the first of the units up to it that stand one after another in
        // one editable piece; -1 where it stands in none.
        for (qsizetype k = 0; k < copied.size(); ++k) {
            const FieldTextAlignment::Place place = places.at(k);
            if (place.piece < 0 || !pieces.at(place.piece).editable)
                continue;
            const bool follows = k > 0 && m_runStart.at(k - 1) >= 0 && places.at(k - 1).piece == place.piece
                              && places.at(k - 1).at + 1 == place.at;
            m_runStart[k] = follows ? m_runStart.at(k - 1) : k;
        }
    }

    // The changes as placed, in the copy's order and apart; none where one cannot be placed.
    std::optional<QList<Span>> spans(const QList<TextChange> &changes)
    {
        QList<Span> spans;
        for (qsizetype k = 0; k < changes.size(); ++k) {
            const TextChange &change = changes.at(k);
            const qsizetype ceiling = k + 1 < changes.size() ? changes.at(k + 1).from : m_copied.size();
            Span span{change.from, change.to, change.withFrom, change.withFrom + change.with.size()};
            for (;;) {
                // Two changes that reach into each other (a word capitalised and split: "infront" ->
                // "In" and " " -> " front "), or one that can be placed only with the text of the one
                // it touches, are one change, placed again as one.
                const std::optional<Span> here = placed(span, spans.isEmpty() ? 0 : spans.last().to, ceiling);
                if (!here && !spans.isEmpty() && span.from <= spans.last().to) {
                    span = joined(spans.takeLast(), span);
                    continue;
                }
                if (!here)
                    return std::nullopt;
                span = widened(*here);
                if (spans.isEmpty() || span.from >= spans.last().to)
                    break;
                span = joined(spans.takeLast(), span);
            }
            spans.append(span);
        }
        return spans;
    }

private:
    bool placeable(const Span &span) const
    {
        return span.to > span.from && m_runStart.at(span.to - 1) >= 0 && m_runStart.at(span.to - 1) <= span.from;
    }

    // Text around a change that touches another is that change's, not the same in both texts: a span
    // that takes it in stands for what it should only once joined to that change, and may reach past
    // an end of the corrected text.
    bool withinCorrected(const Span &span) const { return span.withFrom >= 0 && span.withTo <= m_corrected.size(); }

    // The change with as little of the text around it as it needs: none where both sides have
    // characters. One that only takes out or puts in text that repeats beside it ("the the" -> "the")
    // may stand anywhere along the repeat, between the change before (`floor`) and the one after
    // (`ceiling`): the nearest place where it can be made.
    std::optional<Span> placed(Span span, qsizetype floor, qsizetype ceiling)
    {
        span = stripped(span, m_copied, m_corrected, m_inCopied, m_inCorrected);
        if (span.to > span.from && span.withTo > span.withFrom)
            return placeable(span) ? std::optional(span) : std::nullopt;
        if (const std::optional<Span> here = withContext(span))
            return here;
        Span right = span;
        Span left = span;
        bool rightGoes = true;
        bool leftGoes = true;
        for (qsizetype step = 0; step < slideLimit && (rightGoes || leftGoes); ++step) {
            for (const bool toRight : {true, false}) {
                bool &goes = toRight ? rightGoes : leftGoes;
                Span &moving = toRight ? right : left;
                goes = goes && slid(moving, toRight, floor, ceiling);
                if (goes && atBoundaries(moving))
                    if (const std::optional<Span> here = withContext(moving))
                        return here;
            }
        }
        return std::nullopt;
    }

    // A grapheme beside a change that only takes out or puts in text, to select and paste over: before
    // and after it, before it, or after it.
    std::optional<Span> withContext(const Span &span)
    {
        const bool deletes = span.withTo == span.withFrom;
        const qsizetype before = span.from > 0 ? m_inCopied.before(span.from) : 0;
        const qsizetype after = span.to < m_copied.size() ? m_inCopied.after(span.to) : 0;
        const Span withBefore{span.from - before, span.to, span.withFrom - before, span.withTo};
        const Span withAfter{span.from, span.to + after, span.withFrom, span.withTo + after};
        const Span withBoth{withBefore.from, withAfter.to, withBefore.withFrom, withAfter.withTo};
        QList<Span> candidates;
        if (deletes)
            candidates << withBoth;
        candidates << withBefore << withAfter;
        for (const Span &candidate : std::as_const(candidates))
            if (candidate.withTo > candidate.withFrom && withinCorrected(candidate) && placeable(candidate))
                return candidate;
        return std::nullopt;
    }

    // The change that takes out or puts in the same text one unit further along a repeat.
    bool slid(Span &span, bool toRight, qsizetype floor, qsizetype ceiling) const
    {
        const bool deletes = span.withTo == span.withFrom;
        if (toRight) {
            if (span.to >= ceiling || span.withTo >= m_corrected.size())
                return false;
            const QChar leaving = deletes ? m_copied.at(span.from) : m_corrected.at(span.withFrom);
            if (leaving != m_copied.at(span.to))
                return false;
            span = {span.from + 1, span.to + 1, span.withFrom + 1, span.withTo + 1};
            return true;
        }
        if (span.from <= floor || span.withFrom <= 0)
            return false;
        const QChar leaving = deletes ? m_copied.at(span.to - 1) : m_corrected.at(span.withTo - 1);
        if (leaving != m_copied.at(span.from - 1))
            return false;
        span = {span.from - 1, span.to - 1, span.withFrom - 1, span.withTo - 1};
        return true;
    }

    bool atBoundaries(const Span &span)
    {
        return m_inCopied.isBoundary(span.from) && m_inCopied.isBoundary(span.to)
            && m_inCorrected.isBoundary(span.withFrom) && m_inCorrected.isBoundary(span.withTo);
    }

    // A space at either end of a paste is one that editors and browsers make non-breaking: the paste
    // takes in the grapheme beyond it too, where that stands right beside it in the same piece.
    Span widened(Span span)
    {
        if (m_corrected.at(span.withTo - 1) == u' ' && span.to < m_copied.size()
            && isSignificant(m_copied.at(span.to))) {
            const qsizetype width = m_inCopied.after(span.to);
            const Span wider{span.from, span.to + width, span.withFrom, span.withTo + width};
            if (withinCorrected(wider) && placeable(wider))
                span = wider;
        }
        if (m_corrected.at(span.withFrom) == u' ' && span.from > 0 && isSignificant(m_copied.at(span.from - 1))) {
            const qsizetype width = m_inCopied.before(span.from);
            const Span wider{span.from - width, span.to, span.withFrom - width, span.withTo};
            if (withinCorrected(wider) && placeable(wider))
                span = wider;
        }
        return span;
    }

    const QString &m_copied;
    const QString &m_corrected;
    Graphemes m_inCopied;
    Graphemes m_inCorrected;
    QList<qsizetype> m_runStart;
};

} // namespace

std::optional<FieldTextAlignment> FieldTextAlignment::align(const QList<FieldTextPiece> &pieces, const QString &copied,
                                                            bool selectionOnly)
{
    // The shown text in one string, and where each of its units comes from.
    QString shown;
    QList<Place> from;
    qsizetype regionBegin = -1;
    qsizetype regionEnd = -1;
    for (int p = 0; p < pieces.size(); ++p) {
        const FieldTextPiece &piece = pieces.at(p);
        if (piece.selected && piece.selected->second > piece.selected->first) {
            if (regionBegin < 0)
                regionBegin = shown.size() + piece.selected->first;
            regionEnd = shown.size() + piece.selected->second;
        }
        for (qsizetype at = 0; at < piece.text.size(); ++at)
            from.append({p, at});
        shown += piece.text;
    }
    if (!selectionOnly) {
        regionBegin = 0;
        regionEnd = shown.size();
    } else if (regionBegin < 0) {
        return std::nullopt;
    }

    QList<Place> places(copied.size());
    qsizetype i = 0;
    qsizetype j = regionBegin;
    qsizetype skippedShownWords = 0;
    qsizetype matchedWords = 0;
    auto skipShown = [&](qsizetype count) {
        for (qsizetype k = j; k < j + count && k < regionEnd; ++k)
            if (isWordCharacter(shown.at(k)) && pieces.at(from.at(k).piece).editable)
                ++skippedShownWords;
        j += count;
    };
    while (i < copied.size()) {
        const QChar c = copied.at(i);
        if (isIgnorable(c)) {
            ++i;
            continue;
        }
        while (j < regionEnd && isIgnorable(shown.at(j)))
            ++j;
        if (j >= regionEnd)
            break;
        const QChar s = shown.at(j);
        if (key(c) == key(s)) {
            places[i] = from.at(j);
            if (isWordCharacter(c))
                ++matchedWords;
            ++i;
            ++j;
            continue;
        }
        if (key(c) == u' ') {
            ++i;
            continue;
        }
        if (key(s) == u' ') {
            ++j;
            continue;
        }
        // Two readings part here: the nearest place where both go on alike.
        bool found = false;
        for (qsizetype total = 1; total <= 2 * resyncWindow && !found; ++total) {
            for (qsizetype a = 0; a <= std::min(total, resyncWindow); ++a) {
                const qsizetype b = total - a;
                if (b > resyncWindow || !sameRunAt(copied, i + a, shown, j + b, regionEnd, resyncRun))
                    continue;
                i += a;
                skipShown(b);
                found = true;
                break;
            }
        }
        if (!found)
            return std::nullopt;
    }
    // What the shown text has beyond the copied text: a field longer than its copy is another text.
    if (!selectionOnly)
        skipShown(regionEnd - j);
    // Every letter and digit of the copy must stand in the shown text (an image's name too, which
    // cannot be changed); the shown text's own letters left out (a numbered list's numbers) stay few.
    for (qsizetype k = 0; k < copied.size(); ++k)
        if (isWordCharacter(copied.at(k)) && places.at(k).piece < 0)
            return std::nullopt;
    if (skippedShownWords > 4 + matchedWords / 10)
        return std::nullopt;
    return FieldTextAlignment(pieces, copied, std::move(places));
}

std::optional<QList<FieldTextEdit>> FieldTextAlignment::edits(const QString &corrected) const
{
    EditPlacement placement(m_copied, corrected, m_pieces, m_places);
    const std::optional<QList<Span>> spans = placement.spans(WordChanges::between(m_copied, corrected));
    if (!spans)
        return std::nullopt;

    // Last first: each leaves the positions of the ones after it in the list alone.
    QList<FieldTextEdit> result;
    for (auto it = spans->crbegin(); it != spans->crend(); ++it) {
        const QString with = corrected.mid(it->withFrom, it->withTo - it->withFrom);
        if (hasLineBreak(with))
            return std::nullopt; // a new line break is structure, not a word
        const Place first = m_places.at(it->from);
        const FieldTextEdit edit{first.piece, first.at, first.at + (it->to - it->from), with};
        if (!separatesAtBreak(edit))
            result.append(edit);
    }
    return result;
}

bool FieldTextAlignment::separatesAtBreak(const FieldTextEdit &edit) const
{
    // A copy may join two blocks with nothing between them (an editor's list items), which the
    // correction then parts with a space: the field parts them already, with its break.
    const QString &text = m_pieces.at(edit.piece).text;
    const QString original = text.mid(edit.from, edit.to - edit.from);
    const auto onlySpaces = [](QStringView added) {
        return !added.isEmpty() && std::all_of(added.cbegin(), added.cend(), [](QChar c) { return c.isSpace(); });
    };
    const auto isBreak = [this](int piece) {
        return piece >= 0 && piece < m_pieces.size() && !m_pieces.at(piece).editable;
    };
    if (edit.to == text.size() && edit.with.startsWith(original) && onlySpaces(QStringView(edit.with).mid(original.size()))
        && isBreak(edit.piece + 1))
        return true;
    return edit.from == 0 && edit.with.endsWith(original)
        && onlySpaces(QStringView(edit.with).left(edit.with.size() - original.size())) && isBreak(edit.piece - 1);
}

QList<QString> FieldTextAlignment::applied(const QList<FieldTextPiece> &pieces, const QList<FieldTextEdit> &edits)
{
    QList<QString> texts;
    for (const FieldTextPiece &piece : pieces)
        texts.append(piece.text);
    // Edits come last first: each leaves the positions of the ones after it in the list alone.
    for (const FieldTextEdit &edit : edits)
        if (edit.piece >= 0 && edit.piece < texts.size())
            texts[edit.piece].replace(edit.from, edit.to - edit.from, edit.with);
    return texts;
}

} // namespace qorvel
