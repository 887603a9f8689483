#include "model/RichTextPlacement.h"

#include "model/TextChanges.h"

#include <QRegularExpression>

#include <algorithm>

namespace qorvel {

namespace {

constexpr QChar softHyphen(0xAD);

bool hasLineBreak(const QString &text) { return std::any_of(text.begin(), text.end(), isLineBreak); }

// What the plain text may leave out: breaks, whitespace, soft hyphens.
bool mayBeLeftOut(const RichTextGlyph &glyph)
{
    return glyph.isBreak() || glyph.ch.isSpace() || glyph.ch == softHyphen;
}

// The label a word processor writes before a list item in its plain text alone: indentation, a bullet
// or a number ("1.", "1.2", "a)", "(iv)"), and the spaces or tab after it.
qsizetype listLabelLength(const QString &text, qsizetype at)
{
    static const QRegularExpression label(QStringLiteral(R"([ \t]*(?:[^\w\s]|\(?(?:)"
                                                         R"([0-9]+(?:\.[0-9]+)+[.)]?|[0-9]+[.)]|[A-Za-z][.)]|)"
                                                         R"([ivxlcdmIVXLCDM]+[.)]))[ \t]+)"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match =
        label.match(text, at, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
    return match.hasMatch() ? match.capturedLength() : 0;
}

class Aligner {
public:
    Aligner(const QList<RichTextGlyph> &glyphs, const QString &copied) : m_glyphs(glyphs), m_copied(copied) {}

    std::optional<QList<qsizetype>> align()
    {
        QList<qsizetype> map(m_copied.size(), -1);
        for (qsizetype i = 0; i < m_copied.size(); ++i) {
            if (i == 0 || isLineBreak(m_copied.at(i - 1))) {
                const qsizetype label = listLabelLength(m_copied, i);
                if (label > 0 && beginsBlock() && !shows(QStringView(m_copied).mid(i, label))) {
                    i += label - 1;
                    continue;
                }
            }
            const QChar c = m_copied.at(i);
            if (c.isSpace())
                continue;
            m_next = showing(m_next, c);
            if (m_next >= m_glyphs.size() || m_glyphs.at(m_next).ch != c)
                return std::nullopt;
            m_last = m_next;
            map[i] = m_next++;
        }
        while (m_next < m_glyphs.size() && mayBeLeftOut(m_glyphs.at(m_next)))
            ++m_next;
        if (m_next < m_glyphs.size())
            return std::nullopt;
        return map;
    }

private:
    // The first glyph from `g` on that may show `c`: the ones the plain text may leave out are passed
    // over, unless it has them.
    qsizetype showing(qsizetype g, QChar c) const
    {
        const auto isShown = [&](const RichTextGlyph &glyph) { return glyph.ch == c && !glyph.isBreak(); };
        while (g < m_glyphs.size() && mayBeLeftOut(m_glyphs.at(g)) && !isShown(m_glyphs.at(g)))
            ++g;
        return g;
    }

    // Whether the document shows `text` (whitespace aside) from the next glyph on.
    bool shows(QStringView text) const
    {
        qsizetype g = m_next;
        for (const QChar c : text) {
            if (c.isSpace())
                continue;
            g = showing(g, c);
            if (g >= m_glyphs.size() || m_glyphs.at(g).ch != c)
                return false;
            ++g;
        }
        return true;
    }

    // Whether a block begins before the next glyph that is shown: the document's start, or a break.
    bool beginsBlock() const
    {
        if (m_last < 0)
            return true;
        for (qsizetype g = m_last + 1; g < m_glyphs.size() && mayBeLeftOut(m_glyphs.at(g)); ++g)
            if (m_glyphs.at(g).isBreak())
                return true;
        return false;
    }

    const QList<RichTextGlyph> &m_glyphs;
    const QString &m_copied;
    qsizetype m_next = 0;
    qsizetype m_last = -1;
};

// Places one change after another.
class Placer {
public:
    Placer(const QList<RichTextGlyph> &glyphs, const QList<qsizetype> &map, const QString &copied)
        : m_glyphs(glyphs), m_map(map), m_copied(copied)
    {
    }

    bool place(const TextChange &change)
    {
        if (hasLineBreak(change.with))
            return false; // a new line break is structure, not a word
        if (change.from == change.to)
            return insert(change.from, change.with);
        // The glyphs of the replaced text: whitespace at either end takes the glyphs between the
        // characters around it.
        qsizetype first = 0;
        if (!m_copied.at(change.from).isSpace()) {
            first = m_map.at(change.from);
        } else if (const qsizetype before = previousShown(change.from); before >= 0) {
            first = m_map.at(before) < 0 ? -1 : m_map.at(before) + 1;
        }
        qsizetype end = m_glyphs.size();
        if (!m_copied.at(change.to - 1).isSpace()) {
            end = m_map.at(change.to - 1) < 0 ? -1 : m_map.at(change.to - 1) + 1;
        } else if (const qsizetype after = nextShown(change.to); after < m_copied.size()) {
            end = m_map.at(after);
        }
        if (first < 0 || end < 0)
            return false; // a list's label
        if (first >= end)
            return change.with.isEmpty() || insertBefore(first, change.with);
        return replace(first, end, change.with);
    }

    QList<RichTextEdit> edits;

private:
    qsizetype previousShown(qsizetype at) const
    {
        while (--at >= 0)
            if (!m_copied.at(at).isSpace())
                return at;
        return -1;
    }
    qsizetype nextShown(qsizetype at) const
    {
        while (at < m_copied.size() && m_copied.at(at).isSpace())
            ++at;
        return at;
    }

    bool add(qsizetype from, qsizetype to, const QString &with)
    {
        if (!edits.isEmpty() && from < edits.last().to)
            return false;
        edits.append({from, to, with});
        return true;
    }

    // An insertion at `at` in the copied text joins the run of the character before it; after
    // whitespace, the run of that whitespace.
    bool insert(qsizetype at, const QString &with)
    {
        if (at > 0 && !m_copied.at(at - 1).isSpace())
            return m_map.at(at - 1) >= 0 && insertBefore(m_map.at(at - 1) + 1, with);
        const qsizetype after = nextShown(at);
        if (after >= m_copied.size())
            return insertBefore(m_glyphs.size(), with);
        return m_map.at(after) >= 0 && insertBefore(m_map.at(after), with);
    }

    // Inserts before glyph `g`: at the end of the glyph before it, or where it begins after a break.
    bool insertBefore(qsizetype g, const QString &with)
    {
        const bool hasBefore = g > 0 && !m_glyphs.at(g - 1).isBreak();
        const bool hasAfter = g < m_glyphs.size() && !m_glyphs.at(g).isBreak();
        if (hasBefore && hasAfter && m_glyphs.at(g - 1).fixed && m_glyphs.at(g).fixed
            && m_glyphs.at(g - 1).from == m_glyphs.at(g).from)
            return false; // inside an image's text
        if (hasBefore)
            return add(m_glyphs.at(g - 1).to, m_glyphs.at(g - 1).to, with);
        return hasAfter && add(m_glyphs.at(g).from, m_glyphs.at(g).from, with);
    }

    // Replaces glyphs [first, end) with `with`, in the run of the first glyph that is not whitespace.
    bool replace(qsizetype first, qsizetype end, const QString &with)
    {
        const RichTextGlyph *home = &m_glyphs.at(first);
        for (qsizetype g = first; g < end; ++g) {
            const RichTextGlyph &glyph = m_glyphs.at(g);
            if (glyph.isBreak() || glyph.fixed)
                return false;
            if (home->ch.isSpace() && !glyph.ch.isSpace())
                home = &glyph;
        }
        for (qsizetype g = first; g < end;) {
            // One run's part of the change.
            qsizetype last = g;
            bool blank = m_glyphs.at(g).ch.isSpace();
            while (last + 1 < end && m_glyphs.at(last + 1).run == m_glyphs.at(g).run) {
                ++last;
                blank = blank && m_glyphs.at(last).ch.isSpace();
            }
            const RichTextGlyph &part = m_glyphs.at(g);
            const bool isHome = part.run == home->run;
            if (!isHome && !blank && part.format != home->format)
                return false;
            if (!add(part.from, m_glyphs.at(last).to, isHome ? with : QString()))
                return false;
            g = last + 1;
        }
        return true;
    }

    const QList<RichTextGlyph> &m_glyphs;
    const QList<qsizetype> &m_map;
    const QString &m_copied;
};

// A pure insertion or deletion that begins with whitespace moves past the same whitespace after it,
// so that its whitespace trails: " big" put after "Hello" in "Hello world" becomes "big " before
// "world", and the whitespace, not the word, meets the run after it. Never into the next change.
void trailWhitespace(TextChange &change, const QString &copied, qsizetype limit)
{
    if (change.from == change.to) {
        while (!change.with.isEmpty() && change.with.front().isSpace() && change.from < limit
               && copied.at(change.from) == change.with.front()) {
            change.with = change.with.mid(1) + change.with.front();
            ++change.from;
            ++change.to;
            ++change.withFrom;
        }
    } else if (change.with.isEmpty()) {
        while (copied.at(change.from).isSpace() && change.to < limit
               && copied.at(change.to) == copied.at(change.from)) {
            ++change.from;
            ++change.to;
            ++change.withFrom;
        }
    }
}

} // namespace

std::optional<QList<qsizetype>> RichTextPlacement::align(const RichTextGlyphs &document, const QString &copied)
{
    if (!document.readable)
        return std::nullopt;
    return Aligner(document.glyphs, copied).align();
}

std::optional<QList<RichTextEdit>> RichTextPlacement::place(const RichTextGlyphs &document, const QString &copied,
                                                            const QString &corrected)
{
    const auto map = align(document, copied);
    if (!map)
        return std::nullopt;
    QList<TextChange> changes = TextChanges::between(copied, corrected);
    Placer placer(document.glyphs, *map, copied);
    for (qsizetype i = 0; i < changes.size(); ++i) {
        trailWhitespace(changes[i], copied, i + 1 < changes.size() ? changes.at(i + 1).from : copied.size());
        if (!placer.place(changes.at(i)))
            return std::nullopt;
    }
    return placer.edits;
}

bool RichTextPlacement::isOneRun(const RichTextGlyphs &document, const QString &copied)
{
    const auto map = align(document, copied);
    if (!map)
        return false;
    std::optional<int> run;
    for (qsizetype i = 0; i < copied.size(); ++i) {
        if (copied.at(i).isSpace())
            continue;
        const qsizetype g = map->at(i);
        if (g < 0 || document.glyphs.at(g).fixed || (run && *run != document.glyphs.at(g).run))
            return false;
        run = document.glyphs.at(g).run;
    }
    return true;
}

} // namespace qorvel
