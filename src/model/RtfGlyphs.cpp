#include "model/RtfGlyphs.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <cctype>
#include <optional>

namespace qorvel {

namespace {

// Groups that hold no shown text: tables, metadata, pictures, field instructions, list labels.
const QSet<QByteArray> &skippedDestinations()
{
    static const QSet<QByteArray> names{
        "fonttbl", "colortbl", "stylesheet", "info", "pict", "object", "header", "headerl", "headerr", "headerf",
        "footer", "footerl", "footerr", "footerf", "footnote", "listtable", "listoverridetable", "revtbl", "rsidtbl",
        "xmlnstbl", "pgdsctbl", "generator", "themedata", "colorschememapping", "latentstyles", "datastore", "fldinst",
        "shp", "nonshppict", "userprops", "ftnsep", "ftnsepc", "aftnsep", "aftnsepc", "listtext", "pntext", "bkmkstart",
        "bkmkend", "filetbl", "mmathPr", "docvar"};
    return names;
}

// Control words that stand for a character.
std::optional<QChar> symbol(const QByteArray &word)
{
    static const QHash<QByteArray, QChar> symbols{
        {"tab", QChar(u'\t')},        {"emdash", QChar(0x2014)},    {"endash", QChar(0x2013)},
        {"bullet", QChar(0x2022)},    {"lquote", QChar(0x2018)},    {"rquote", QChar(0x2019)},
        {"ldblquote", QChar(0x201C)}, {"rdblquote", QChar(0x201D)}, {"emspace", QChar(0x2003)},
        {"enspace", QChar(0x2002)},   {"qmspace", QChar(0x2005)},   {"zwj", QChar(0x200D)},
        {"zwnj", QChar(0x200C)}};
    const auto found = symbols.constFind(word);
    return found == symbols.constEnd() ? std::nullopt : std::optional(*found);
}

// Control symbols that stand for a character: a non-breaking space, an optional (soft) hyphen, a
// non-breaking hyphen.
std::optional<QChar> controlSymbol(char c)
{
    switch (c) {
    case '~':
        return QChar(0xA0);
    case '-':
        return QChar(0xAD);
    case '_':
        return QChar(0x2011);
    default:
        return std::nullopt;
    }
}

// Control words that end a line or a paragraph.
bool breaks(const QByteArray &word)
{
    static const QSet<QByteArray> names{"par", "line", "sect", "page", "cell", "row", "nestcell", "nestrow"};
    return names.contains(word);
}

bool isAlpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The end of the group that opens at `open` (after its closing brace); absent when it never closes.
std::optional<qsizetype> groupEnd(const QByteArray &rtf, qsizetype open)
{
    int depth = 0;
    for (qsizetype at = open; at < rtf.size(); ++at) {
        const char c = rtf.at(at);
        if (c == '\\')
            ++at;
        else if (c == '{')
            ++depth;
        else if (c == '}' && --depth == 0)
            return at + 1;
    }
    return std::nullopt;
}

class Reader {
public:
    explicit Reader(const QByteArray &rtf) : m_rtf(rtf) {}

    RichTextGlyphs read()
    {
        const qsizetype n = m_rtf.size();
        qsizetype pos = 0;
        while (pos < n && m_result.readable) {
            const char c = m_rtf.at(pos);
            if (c == '{') {
                pos = openGroup(pos);
            } else if (c == '}') {
                if (m_groups.size() > 1) {
                    m_groups.removeLast();
                    m_unicodeSkip.removeLast();
                } else {
                    m_result.readable = false; // closes more than it opened
                }
                newRun();
                ++pos;
            } else if (c == '\r' || c == '\n') {
                ++pos; // line ends in the source are not text
            } else if (c != '\\') {
                text(QChar::fromLatin1(c), pos, pos + 1);
                ++pos;
            } else {
                pos = control(pos);
            }
        }
        if (m_groups.size() != 1)
            m_result.readable = false;
        return m_result;
    }

private:
    void newRun()
    {
        ++m_run;
        m_pendingFallback = 0;
    }

    // A control word changes the formatting in effect until its group ends.
    void apply(const QByteArray &word)
    {
        const QByteArray key = QByteArray::number(m_groups.last()) + ' ' + word;
        const auto found = m_formats.constFind(key);
        m_groups.last() = found != m_formats.constEnd() ? *found : *m_formats.insert(key, int(m_formats.size()) + 1);
    }

    void append(QChar c, qsizetype from, qsizetype to)
    {
        m_result.glyphs.append({c, from, to, m_run, m_groups.last(), false});
    }

    // A character of text, unless it stands in for the \u character before it.
    void text(QChar c, qsizetype from, qsizetype to)
    {
        if (m_pendingFallback > 0) {
            --m_pendingFallback;
            if (!m_result.glyphs.isEmpty())
                m_result.glyphs.last().to = to;
            return;
        }
        append(c, from, to);
    }

    qsizetype openGroup(qsizetype pos)
    {
        // A group that holds no shown text is passed over whole.
        const qsizetype n = m_rtf.size();
        const qsizetype at = pos + 1;
        bool skipped = m_rtf.mid(at, 2) == "\\*";
        if (!skipped && at < n && m_rtf.at(at) == '\\') {
            qsizetype end = at + 1;
            while (end < n && isAlpha(m_rtf.at(end)))
                ++end;
            skipped = skippedDestinations().contains(m_rtf.mid(at + 1, end - at - 1));
        }
        newRun();
        if (skipped) {
            const auto end = groupEnd(m_rtf, pos);
            if (!end)
                m_result.readable = false;
            return end.value_or(n);
        }
        m_groups.append(m_groups.last());
        m_unicodeSkip.append(m_unicodeSkip.last());
        return pos + 1;
    }

    // Reads the control word or symbol at `pos` (on its backslash); where reading goes on.
    qsizetype control(qsizetype pos)
    {
        const qsizetype n = m_rtf.size();
        if (pos + 1 >= n) {
            m_result.readable = false;
            return n;
        }
        const char next = m_rtf.at(pos + 1);
        if (next == '\\' || next == '{' || next == '}') {
            text(QChar::fromLatin1(next), pos, pos + 2);
            return pos + 2;
        }
        if (next == '\'') {
            bool ok = false;
            const uint byte = m_rtf.mid(pos + 2, 2).toUInt(&ok, 16);
            if (ok)
                text(QChar::fromLatin1(char(byte)), pos, pos + 4);
            return pos + 4;
        }
        if (const auto c = controlSymbol(next)) {
            text(*c, pos, pos + 2);
            return pos + 2;
        }
        if (next == '\r' || next == '\n') {
            m_result.glyphs.append({QChar(u'\n'), pos, pos, -1, -1, false});
            newRun();
            return pos + 2;
        }
        if (!isAlpha(next)) {
            // \| \: and the like: no text of their own
            apply(m_rtf.mid(pos, 2));
            newRun();
            return pos + 2;
        }
        // A control word, its number, and the one space that ends it.
        qsizetype at = pos + 1;
        while (at < n && isAlpha(m_rtf.at(at)))
            ++at;
        const QByteArray word = m_rtf.mid(pos + 1, at - pos - 1);
        const qsizetype numberStart = at;
        if (at < n && m_rtf.at(at) == '-')
            ++at;
        while (at < n && isDigit(m_rtf.at(at)))
            ++at;
        const QByteArray number = m_rtf.mid(numberStart, at - numberStart);
        const qsizetype wordEnd = at;
        if (at < n && m_rtf.at(at) == ' ')
            ++at;
        if (word == "u" && !number.isEmpty()) {
            int code = number.toInt();
            if (code < 0)
                code += 65536;
            m_pendingFallback = 0;
            append(QChar(char16_t(code)), pos, at);
            m_pendingFallback = m_unicodeSkip.last();
            return at;
        }
        m_pendingFallback = 0;
        if (const auto c = symbol(word)) {
            append(*c, pos, at);
            return at;
        }
        if (word == "uc")
            m_unicodeSkip.last() = std::max(0, number.toInt());
        apply(m_rtf.mid(pos, wordEnd - pos));
        if (breaks(word))
            m_result.glyphs.append({QChar(u'\n'), pos, pos, -1, -1, false});
        newRun();
        return at;
    }

    const QByteArray &m_rtf;
    RichTextGlyphs m_result;
    int m_run = 0;
    // The formatting in effect in each group open, outermost first: the control words met in it and
    // in the groups around it.
    QList<int> m_groups{0};
    QList<int> m_unicodeSkip{1};
    // Characters that stand in for a \u character, skipped after it.
    int m_pendingFallback = 0;
    QHash<QByteArray, int> m_formats;
};

} // namespace

RichTextGlyphs RtfGlyphs::read(const QByteArray &rtf)
{
    return Reader(rtf).read();
}

QByteArray RtfGlyphs::escaped(const QString &text)
{
    QByteArray escaped;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\\' || u == u'{' || u == u'}') {
            escaped += '\\';
            escaped += char(u);
        } else if (u < 0x80) {
            escaped += char(u);
        } else {
            // In a group of its own, so that the one fallback character is the one skipped whatever
            // the surrounding text says.
            escaped += "{\\uc1\\u" + QByteArray::number(int(u) > 32767 ? int(u) - 65536 : int(u)) + "?}";
        }
    }
    return escaped;
}

} // namespace qorvel
