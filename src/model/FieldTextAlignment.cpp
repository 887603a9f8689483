#include "model/FieldTextAlignment.h"

#include "model/TextChanges.h"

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

// The length of the grapheme cluster that begins at `at`, or ends there.
qsizetype graphemeAt(const QString &text, qsizetype at)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(at);
    const qsizetype next = finder.toNextBoundary();
    return next < 0 ? text.size() - at : next - at;
}
qsizetype graphemeBefore(const QString &text, qsizetype at)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(at);
    const qsizetype previous = finder.toPreviousBoundary();
    return previous < 0 ? at : at - previous;
}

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
    QList<FieldTextEdit> result;
    for (const TextChange &change : TextChanges::narrowed(m_copied, corrected)) {
        if (hasLineBreak(change.with))
            return std::nullopt; // a new line break is structure, not a word
        FieldTextEdit edit;
        edit.with = change.with;
        if (change.to > change.from) {
            const Place first = m_places.at(change.from);
            if (first.piece < 0 || !m_pieces.at(first.piece).editable)
                return std::nullopt;
            for (qsizetype k = change.from + 1; k < change.to; ++k) {
                const Place place = m_places.at(k);
                if (place.piece != first.piece || place.at != first.at + (k - change.from))
                    return std::nullopt;
            }
            edit.piece = first.piece;
            edit.from = first.at;
            edit.to = first.at + (change.to - change.from);
        } else {
            // An insertion joins the text before it, as typing there would, failing that the text after
            // it; either way it takes in that character, so that something stands selected to replace.
            const std::optional<Place> before =
                change.from > 0 ? std::optional(m_places.at(change.from - 1)) : std::nullopt;
            const std::optional<Place> after =
                change.from < m_places.size() ? std::optional(m_places.at(change.from)) : std::nullopt;
            if (before && before->piece >= 0 && m_pieces.at(before->piece).editable) {
                const QString &text = m_pieces.at(before->piece).text;
                const qsizetype width = before->at > 0 && text.at(before->at).isLowSurrogate() ? 2 : 1;
                edit.piece = before->piece;
                edit.from = before->at + 1 - width;
                edit.to = before->at + 1;
                edit.with = text.mid(edit.from, width) + change.with;
            } else if (after && after->piece >= 0 && m_pieces.at(after->piece).editable) {
                const QString &text = m_pieces.at(after->piece).text;
                const qsizetype width = text.at(after->at).isHighSurrogate() && after->at + 1 < text.size() ? 2 : 1;
                edit.piece = after->piece;
                edit.from = after->at;
                edit.to = after->at + width;
                edit.with = change.with + text.mid(edit.from, width);
            } else {
                return std::nullopt;
            }
        }
        // A space at either end of a paste is one that editors and browsers make non-breaking: the
        // paste takes in the character beyond it too.
        const QString &text = m_pieces.at(edit.piece).text;
        if (edit.with.endsWith(u' ') && edit.to < text.size() && !text.at(edit.to).isSpace()) {
            const qsizetype width = graphemeAt(text, edit.to);
            edit.with += text.mid(edit.to, width);
            edit.to += width;
        }
        if (edit.with.startsWith(u' ') && edit.from > 0 && !text.at(edit.from - 1).isSpace()) {
            const qsizetype width = graphemeBefore(text, edit.from);
            edit.with.prepend(text.mid(edit.from - width, width));
            edit.from -= width;
        }
        result.append(edit);
    }
    // Last first; two edits of one piece never overlap.
    std::sort(result.begin(), result.end(), [](const FieldTextEdit &a, const FieldTextEdit &b) {
        return a.piece != b.piece ? a.piece > b.piece : a.from > b.from;
    });
    for (qsizetype k = 1; k < result.size(); ++k)
        if (result.at(k).piece == result.at(k - 1).piece && result.at(k).to > result.at(k - 1).from)
            return std::nullopt;
    return result;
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
