#include "model/RichTextCorrection.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>

namespace qorvel {

namespace {

// One character of the text a rich document shows, and where it stands in the document's source.
struct Glyph {
    QChar ch;
    // Its source, [from, to): a tag, an entity or an escape may stand for one character.
    qsizetype from = 0;
    qsizetype to = 0;
    // The run of text that holds it (an HTML text node, an RTF text run); -1 for a break between
    // blocks or lines, which has no source of its own.
    int run = -1;
};

bool isSpace(QChar c) { return c.isSpace(); }

bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x85) || c == QChar(0x2028)
        || c == QChar(0x2029);
}

bool hasLineBreak(const QString &text) { return std::any_of(text.begin(), text.end(), isLineBreak); }

// ---- HTML ----

// Elements that begin or end a line of their own.
const QSet<QString> &htmlBreakElements()
{
    static const QSet<QString> names{
        QStringLiteral("br"), QStringLiteral("p"), QStringLiteral("div"), QStringLiteral("li"), QStringLiteral("ul"),
        QStringLiteral("ol"), QStringLiteral("h1"), QStringLiteral("h2"), QStringLiteral("h3"), QStringLiteral("h4"),
        QStringLiteral("h5"), QStringLiteral("h6"), QStringLiteral("tr"), QStringLiteral("td"), QStringLiteral("th"),
        QStringLiteral("table"), QStringLiteral("blockquote"), QStringLiteral("pre"), QStringLiteral("hr"),
        QStringLiteral("section"), QStringLiteral("article"), QStringLiteral("header"), QStringLiteral("footer"),
        QStringLiteral("dl"), QStringLiteral("dt"), QStringLiteral("dd"), QStringLiteral("address"),
        QStringLiteral("figure"), QStringLiteral("figcaption"), QStringLiteral("nav"), QStringLiteral("aside"),
        QStringLiteral("main"), QStringLiteral("body"), QStringLiteral("html"), QStringLiteral("caption"),
        QStringLiteral("center"), QStringLiteral("img")};
    return names;
}

// Elements whose content is not shown text.
const QSet<QString> &htmlHiddenElements()
{
    static const QSet<QString> names{QStringLiteral("script"),   QStringLiteral("style"),    QStringLiteral("title"),
                                     QStringLiteral("template"), QStringLiteral("noscript"), QStringLiteral("textarea")};
    return names;
}

// Elements a plain paste reproduces by itself: the page around the text and the wrappers that carry
// the field's own style (a browser wraps a copied part of a paragraph in a span with the context's
// computed style; a word processor wraps it in a paragraph).
const QSet<QString> &htmlPlainElements()
{
    static const QSet<QString> names{QStringLiteral("html"), QStringLiteral("head"), QStringLiteral("body"),
                                     QStringLiteral("meta"), QStringLiteral("title"), QStringLiteral("style"),
                                     QStringLiteral("span"), QStringLiteral("p"), QStringLiteral("div")};
    return names;
}

std::optional<QString> htmlEntity(const QString &name)
{
    static const QHash<QString, QString> entities{
        {QStringLiteral("amp"), QStringLiteral("&")},      {QStringLiteral("lt"), QStringLiteral("<")},
        {QStringLiteral("gt"), QStringLiteral(">")},       {QStringLiteral("quot"), QStringLiteral("\"")},
        {QStringLiteral("apos"), QStringLiteral("'")},     {QStringLiteral("nbsp"), QString(QChar(0xA0))},
        {QStringLiteral("shy"), QString(QChar(0xAD))},     {QStringLiteral("ndash"), QString(QChar(0x2013))},
        {QStringLiteral("mdash"), QString(QChar(0x2014))}, {QStringLiteral("lsquo"), QString(QChar(0x2018))},
        {QStringLiteral("rsquo"), QString(QChar(0x2019))}, {QStringLiteral("ldquo"), QString(QChar(0x201C))},
        {QStringLiteral("rdquo"), QString(QChar(0x201D))}, {QStringLiteral("hellip"), QString(QChar(0x2026))},
        {QStringLiteral("copy"), QString(QChar(0xA9))},    {QStringLiteral("reg"), QString(QChar(0xAE))},
        {QStringLiteral("euro"), QString(QChar(0x20AC))},  {QStringLiteral("laquo"), QString(QChar(0xAB))},
        {QStringLiteral("raquo"), QString(QChar(0xBB))},   {QStringLiteral("zwj"), QString(QChar(0x200D))},
        {QStringLiteral("zwnj"), QString(QChar(0x200C))}};
    const auto found = entities.constFind(name);
    return found == entities.constEnd() ? std::nullopt : std::optional(*found);
}

// The HTML's shown text as glyphs; `tags` collects the names of the elements met.
QList<Glyph> htmlGlyphs(const QString &html, QSet<QString> *tags = nullptr)
{
    QList<Glyph> glyphs;
    int run = 0;
    const qsizetype n = html.size();
    qsizetype pos = 0;
    auto addBreak = [&] { glyphs.append({QChar(u'\n'), pos, pos, -1}); };
    while (pos < n) {
        const QChar c = html.at(pos);
        if (c == u'<') {
            if (html.mid(pos, 4) == QLatin1String("<!--")) {
                const qsizetype end = html.indexOf(QLatin1String("-->"), pos + 4);
                pos = end < 0 ? n : end + 3;
                ++run;
                continue;
            }
            // A tag: its name, then attributes up to the '>' outside quotes.
            qsizetype at = pos + 1;
            const bool closing = at < n && html.at(at) == u'/';
            if (closing)
                ++at;
            const qsizetype nameStart = at;
            while (at < n && (html.at(at).isLetterOrNumber() || html.at(at) == u'-' || html.at(at) == u':'))
                ++at;
            const QString name = html.mid(nameStart, at - nameStart).toLower();
            if (name.isEmpty() && !(at < n && (html.at(at) == u'!' || html.at(at) == u'?'))) {
                // A '<' that opens no tag is text.
                glyphs.append({c, pos, pos + 1, run});
                ++pos;
                continue;
            }
            QChar quote;
            while (at < n && (!quote.isNull() || html.at(at) != u'>')) {
                const QChar a = html.at(at);
                if (!quote.isNull()) {
                    if (a == quote)
                        quote = QChar();
                } else if (a == u'"' || a == u'\'') {
                    quote = a;
                }
                ++at;
            }
            pos = std::min(at + 1, n);
            ++run;
            if (name.isEmpty())
                continue; // <!DOCTYPE ...>, <?xml ...?>
            if (tags)
                tags->insert(name);
            if (htmlBreakElements().contains(name))
                addBreak();
            if (!closing && htmlHiddenElements().contains(name)) {
                const qsizetype end = html.indexOf(QStringLiteral("</") + name, pos, Qt::CaseInsensitive);
                pos = end < 0 ? n : end;
            }
            continue;
        }
        if (c == u'&') {
            const qsizetype semicolon = html.indexOf(u';', pos + 1);
            if (semicolon > pos + 1 && semicolon - pos <= 12) {
                const QString body = html.mid(pos + 1, semicolon - pos - 1);
                std::optional<QString> decoded;
                if (body.startsWith(u'#')) {
                    bool ok = false;
                    const uint code = body.size() > 1 && (body.at(1) == u'x' || body.at(1) == u'X')
                                          ? body.mid(2).toUInt(&ok, 16)
                                          : body.mid(1).toUInt(&ok, 10);
                    if (ok && code > 0 && code <= 0x10FFFF)
                        decoded = QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1);
                } else {
                    decoded = htmlEntity(body);
                }
                if (decoded) {
                    for (const QChar d : *decoded)
                        glyphs.append({d, pos, semicolon + 1, run});
                    pos = semicolon + 1;
                    continue;
                }
            }
        }
        glyphs.append({c, pos, pos + 1, run});
        ++pos;
    }
    return glyphs;
}

// ---- RTF ----

// Groups that hold no shown text: tables, metadata, pictures, field instructions.
const QSet<QByteArray> &rtfSkippedDestinations()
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
std::optional<QChar> rtfSymbol(const QByteArray &word)
{
    static const QHash<QByteArray, QChar> symbols{
        {"tab", QChar(u'\t')},      {"emdash", QChar(0x2014)},   {"endash", QChar(0x2013)},
        {"bullet", QChar(0x2022)},  {"lquote", QChar(0x2018)},   {"rquote", QChar(0x2019)},
        {"ldblquote", QChar(0x201C)}, {"rdblquote", QChar(0x201D)}, {"emspace", QChar(0x2003)},
        {"enspace", QChar(0x2002)}, {"qmspace", QChar(0x2005)}};
    const auto found = symbols.constFind(word);
    return found == symbols.constEnd() ? std::nullopt : std::optional(*found);
}

// Control words that end a line or a paragraph.
bool rtfBreaks(const QByteArray &word)
{
    static const QSet<QByteArray> names{"par", "line", "sect", "page", "cell", "row", "nestcell", "nestrow"};
    return names.contains(word);
}

// The end of the group that opens at `open` (after its closing brace).
qsizetype rtfGroupEnd(const QByteArray &rtf, qsizetype open)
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
    return rtf.size();
}

QList<Glyph> rtfGlyphs(const QByteArray &rtf)
{
    QList<Glyph> glyphs;
    int run = 0;
    QList<int> unicodeSkip{1};
    const qsizetype n = rtf.size();
    qsizetype pos = 0;
    // Characters that stand in for a \u character, skipped after it.
    int pendingFallback = 0;
    auto text = [&](QChar c, qsizetype from, qsizetype to) {
        if (pendingFallback > 0) {
            --pendingFallback;
            if (!glyphs.isEmpty())
                glyphs.last().to = to;
            return;
        }
        glyphs.append({c, from, to, run});
    };
    while (pos < n) {
        const char c = rtf.at(pos);
        if (c == '{') {
            // A group that holds no shown text is passed over whole.
            qsizetype at = pos + 1;
            bool skipped = false;
            if (rtf.mid(at, 2) == "\\*") {
                skipped = true;
            } else if (at < n && rtf.at(at) == '\\') {
                qsizetype end = at + 1;
                while (end < n && std::isalpha(static_cast<unsigned char>(rtf.at(end))))
                    ++end;
                skipped = rtfSkippedDestinations().contains(rtf.mid(at + 1, end - at - 1));
            }
            if (skipped) {
                pos = rtfGroupEnd(rtf, pos);
            } else {
                unicodeSkip.append(unicodeSkip.last());
                ++pos;
            }
            ++run;
            pendingFallback = 0;
            continue;
        }
        if (c == '}') {
            if (unicodeSkip.size() > 1)
                unicodeSkip.removeLast();
            ++pos;
            ++run;
            pendingFallback = 0;
            continue;
        }
        if (c == '\r' || c == '\n') {
            ++pos; // line ends in the source are not text
            continue;
        }
        if (c != '\\') {
            text(QChar::fromLatin1(c), pos, pos + 1);
            ++pos;
            continue;
        }
        if (pos + 1 >= n)
            break;
        const char next = rtf.at(pos + 1);
        if (next == '\\' || next == '{' || next == '}') {
            text(QChar::fromLatin1(next), pos, pos + 2);
            pos += 2;
            continue;
        }
        if (next == '\'') {
            bool ok = false;
            const uint byte = rtf.mid(pos + 2, 2).toUInt(&ok, 16);
            if (ok)
                text(QChar::fromLatin1(char(byte)), pos, pos + 4);
            pos += 4;
            continue;
        }
        if (next == '~') {
            text(QChar(0xA0), pos, pos + 2);
            pos += 2;
            continue;
        }
        if (next == '\r' || next == '\n') {
            glyphs.append({QChar(u'\n'), pos, pos, -1});
            pos += 2;
            ++run;
            continue;
        }
        if (!std::isalpha(static_cast<unsigned char>(next))) {
            pos += 2; // \- \_ \| \: and the like: no text of their own
            ++run;
            continue;
        }
        // A control word, its number, and the one space that ends it.
        qsizetype at = pos + 1;
        while (at < n && std::isalpha(static_cast<unsigned char>(rtf.at(at))))
            ++at;
        const QByteArray word = rtf.mid(pos + 1, at - pos - 1);
        const qsizetype numberStart = at;
        if (at < n && rtf.at(at) == '-')
            ++at;
        while (at < n && std::isdigit(static_cast<unsigned char>(rtf.at(at))))
            ++at;
        const QByteArray number = rtf.mid(numberStart, at - numberStart);
        if (at < n && rtf.at(at) == ' ')
            ++at;
        const qsizetype from = pos;
        pos = at;
        if (word == "u" && !number.isEmpty()) {
            int code = number.toInt();
            if (code < 0)
                code += 65536;
            pendingFallback = 0;
            glyphs.append({QChar(char16_t(code)), from, pos, run});
            pendingFallback = unicodeSkip.last();
            continue;
        }
        if (word == "uc") {
            unicodeSkip.last() = std::max(0, number.toInt());
            ++run;
            continue;
        }
        pendingFallback = 0;
        if (const auto symbol = rtfSymbol(word)) {
            glyphs.append({*symbol, from, pos, run});
            continue;
        }
        if (rtfBreaks(word))
            glyphs.append({QChar(u'\n'), from, from, -1});
        ++run;
    }
    return glyphs;
}

QByteArray rtfEscaped(const QString &text)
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

// ---- Placing the changes ----

// A run of the copied text (UTF-16 positions [from, to)) that the correction replaces with `with`.
struct Change {
    qsizetype from = 0;
    qsizetype to = 0;
    // Where `with` stands in the correction.
    qsizetype withFrom = 0;
    QString with;
};

// The copied text cut into words, whitespace runs and single other characters.
QList<QStringView> tokens(const QString &text)
{
    QList<QStringView> result;
    const qsizetype n = text.size();
    qsizetype at = 0;
    auto isWordChar = [](QChar c) { return c.isLetterOrNumber() || c.isMark() || c == u'_' || c.isSurrogate(); };
    while (at < n) {
        qsizetype end = at + 1;
        const QChar c = text.at(at);
        if (isWordChar(c)) {
            while (end < n && isWordChar(text.at(end)))
                ++end;
        } else if (isSpace(c)) {
            while (end < n && isSpace(text.at(end)))
                ++end;
        }
        result.append(QStringView(text).mid(at, end - at));
        at = end;
    }
    return result;
}

// Where `corrected` differs from `copied`, token by token (longest common subsequence between the
// common start and end).
QList<Change> changes(const QString &copied, const QString &corrected)
{
    const QList<QStringView> a = tokens(copied);
    const QList<QStringView> b = tokens(corrected);
    qsizetype prefix = 0;
    while (prefix < a.size() && prefix < b.size() && a.at(prefix) == b.at(prefix))
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < a.size() - prefix && suffix < b.size() - prefix
           && a.at(a.size() - 1 - suffix) == b.at(b.size() - 1 - suffix))
        ++suffix;
    const qsizetype n = a.size() - prefix - suffix;
    const qsizetype m = b.size() - prefix - suffix;

    // Token positions as UTF-16 offsets.
    auto offsetOf = [](const QList<QStringView> &list, const QString &text, qsizetype index) {
        return index < list.size() ? qsizetype(list.at(index).data() - text.constData()) : text.size();
    };
    QList<std::pair<qsizetype, qsizetype>> matches; // token indexes that stay, in order
    constexpr qsizetype largestTable = 1 << 20;
    if (n > 0 && m > 0 && (n + 1) * (m + 1) <= largestTable) {
        QList<int> lengths((n + 1) * (m + 1), 0);
        auto at = [&](qsizetype i, qsizetype j) -> int & { return lengths[i * (m + 1) + j]; };
        for (qsizetype i = n - 1; i >= 0; --i)
            for (qsizetype j = m - 1; j >= 0; --j)
                at(i, j) = a.at(prefix + i) == b.at(prefix + j) ? at(i + 1, j + 1) + 1
                                                                : std::max(at(i + 1, j), at(i, j + 1));
        qsizetype i = 0, j = 0;
        while (i < n && j < m) {
            if (a.at(prefix + i) == b.at(prefix + j)) {
                matches.append({prefix + i, prefix + j});
                ++i;
                ++j;
            } else if (at(i + 1, j) >= at(i, j + 1)) {
                ++i;
            } else {
                ++j;
            }
        }
    }
    matches.append({a.size() - suffix, b.size() - suffix}); // the common end closes the last change

    QList<Change> result;
    qsizetype i = prefix, j = prefix;
    for (const auto &[ai, bj] : matches) {
        if (ai > i || bj > j) {
            const qsizetype from = offsetOf(a, copied, i);
            const qsizetype to = offsetOf(a, copied, ai);
            const qsizetype withFrom = offsetOf(b, corrected, j);
            result.append({from, to, withFrom, corrected.mid(withFrom, offsetOf(b, corrected, bj) - withFrom)});
        }
        i = ai + 1;
        j = bj + 1;
    }
    return result;
}

// What the copied text may leave out: breaks, whitespace, soft hyphens.
bool isUnread(const Glyph &glyph) { return glyph.run < 0 || isSpace(glyph.ch) || glyph.ch == QChar(0xAD); }

// Each non-space character of `copied` and the glyph that shows it; absent when the document's text
// does not read as the copied text (whitespace aside, which the two lay out their own ways).
std::optional<QList<qsizetype>> align(const QList<Glyph> &glyphs, const QString &copied)
{
    QList<qsizetype> map(copied.size(), -1);
    qsizetype g = 0;
    for (qsizetype i = 0; i < copied.size(); ++i) {
        if (isSpace(copied.at(i)))
            continue;
        while (g < glyphs.size() && isUnread(glyphs.at(g)))
            ++g;
        if (g >= glyphs.size() || glyphs.at(g).ch != copied.at(i))
            return std::nullopt;
        map[i] = g++;
    }
    while (g < glyphs.size() && isUnread(glyphs.at(g)))
        ++g;
    if (g < glyphs.size())
        return std::nullopt;
    return map;
}

// A source range and what replaces it.
struct Edit {
    qsizetype from = 0;
    qsizetype to = 0;
    QString with;
};

// Where each change goes in the source: within the one run that shows its first and last characters,
// with nothing else between them. A change that begins or ends on whitespace, or only inserts, takes
// in the neighbouring characters up to one that is not space, so that it is anchored in a run (an
// insertion joins the run before it, as typed text would).
std::optional<QList<Edit>> place(const QList<Glyph> &glyphs, const QString &copied, const QString &corrected)
{
    const auto map = align(glyphs, copied);
    if (!map)
        return std::nullopt;
    QList<Change> anchored;
    // Slides stop at the change before: the text between two changes is the only text known common.
    qsizetype previousEnd = 0;
    for (Change change : changes(copied, corrected)) {
        const qsizetype rawEnd = change.to;
        qsizetype &from = change.from;
        qsizetype &to = change.to;
        qsizetype &withFrom = change.withFrom;
        qsizetype withTo = withFrom + change.with.size();
        // An inserted or deleted run slides back over the equal text before it, so that "the " put
        // before a word becomes " the" after the word before it.
        if (from == to) {
            while (from > previousEnd && withTo > withFrom && corrected.at(withTo - 1) == copied.at(from - 1)) {
                --from;
                --to;
                --withFrom;
                --withTo;
            }
        } else if (withFrom == withTo) {
            while (from > previousEnd && copied.at(to - 1) == copied.at(from - 1)) {
                --from;
                --to;
                --withFrom;
                --withTo;
            }
        }
        previousEnd = rawEnd;
        auto bare = [&] {
            for (qsizetype k = from; k < to; ++k)
                if (!isSpace(copied.at(k)))
                    return false;
            return true;
        };
        while (from > 0 && (bare() || isSpace(copied.at(from)))) {
            --from;
            --withFrom;
        }
        while (to < copied.size() && (bare() || isSpace(copied.at(to - 1)))) {
            ++to;
            ++withTo;
        }
        if (bare() || isSpace(copied.at(from)) || isSpace(copied.at(to - 1)))
            return std::nullopt;
        if (!anchored.isEmpty() && from <= anchored.last().to) {
            // Overlaps the one before once anchored: one change of both.
            Change &previous = anchored.last();
            previous.to = to;
            previous.with = corrected.mid(previous.withFrom, withTo - previous.withFrom);
            continue;
        }
        change.with = corrected.mid(withFrom, withTo - withFrom);
        anchored.append(change);
    }

    QList<Edit> edits;
    for (const Change &change : anchored) {
        if (hasLineBreak(change.with))
            return std::nullopt; // a new line break is structure, not a word
        const qsizetype first = map->at(change.from);
        const qsizetype last = map->at(change.to - 1);
        const int run = glyphs.at(first).run;
        for (qsizetype g = first; g <= last; ++g)
            if (glyphs.at(g).run != run)
                return std::nullopt;
        edits.append({glyphs.at(first).from, glyphs.at(last).to, change.with});
    }
    return edits;
}

} // namespace

bool RichTextCorrection::isRichType(const QString &type)
{
    return type == QLatin1String("text/html") || type == QLatin1String("text/rtf")
        || type == QLatin1String("application/rtf") || type == QLatin1String("text/richtext")
        || type.startsWith(QLatin1String("application/vnd.oasis.opendocument.")) || isDocumentFormat(type);
}

// LibreOffice's own: a Qt rich text editor also offers an OpenDocument text, and takes HTML back
// as it gave it.
bool RichTextCorrection::isDocumentFormat(const QString &type)
{
    return type.startsWith(QLatin1String("application/x-openoffice-embed-source"));
}

QString RichTextCorrection::decodedHtml(const QByteArray &bytes)
{
    QString html;
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        html = QStringDecoder(QStringDecoder::Utf16)(bytes);
    else
        html = QString::fromUtf8(bytes);
    while (html.endsWith(QChar(0)))
        html.chop(1);
    return html;
}

std::optional<QString> RichTextCorrection::correctedHtml(const QString &html, const QString &copied,
                                                         const QString &corrected)
{
    const auto edits = place(htmlGlyphs(html), copied, corrected);
    if (!edits)
        return std::nullopt;
    QString result = html;
    for (auto edit = edits->crbegin(); edit != edits->crend(); ++edit)
        result.replace(edit->from, edit->to - edit->from, edit->with.toHtmlEscaped());
    return result;
}

std::optional<QByteArray> RichTextCorrection::correctedRtf(const QByteArray &rtf, const QString &copied,
                                                           const QString &corrected)
{
    QByteArray source = rtf;
    while (source.endsWith('\0'))
        source.chop(1);
    const auto edits = place(rtfGlyphs(source), copied, corrected);
    if (!edits)
        return std::nullopt;
    for (auto edit = edits->crbegin(); edit != edits->crend(); ++edit)
        source.replace(edit->from, edit->to - edit->from, rtfEscaped(edit->with));
    return source;
}

bool RichTextCorrection::isPlainRun(const QString &html)
{
    QSet<QString> tags;
    const QList<Glyph> glyphs = htmlGlyphs(html, &tags);
    for (const QString &tag : tags)
        if (!htmlPlainElements().contains(tag))
            return false;
    std::optional<int> run;
    bool brokenAfterText = false;
    for (const Glyph &glyph : glyphs) {
        if (glyph.run < 0) {
            brokenAfterText = run.has_value();
            continue;
        }
        if (isSpace(glyph.ch))
            continue;
        if (run && (*run != glyph.run || brokenAfterText))
            return false;
        run = glyph.run;
    }
    return true;
}

RichTextPaste RichTextCorrection::paste(const RichTextContent &rich, const QString &copied, const QString &corrected,
                                        bool wholeField)
{
    using Form = RichTextPaste::Form;
    if (rich.types.isEmpty())
        return {};
    // One unformatted run on one line takes the field's own style when pasted as plain text.
    if (rich.html && isPlainRun(*rich.html) && !hasLineBreak(copied) && !hasLineBreak(corrected))
        return {};
    RichTextPaste refused{Form::refused, std::nullopt, std::nullopt};
    if (!rich.html)
        return refused;
    RichTextPaste paste{Form::richText, correctedHtml(*rich.html, copied, corrected), std::nullopt};
    if (!paste.html)
        return refused;
    if (rich.rtf)
        paste.rtf = correctedRtf(*rich.rtf, copied, corrected);
    // A word processor reads RTF before HTML, and either as whole paragraphs: a part of one would
    // become a paragraph of its own, or take the formatting around it.
    if (std::any_of(rich.types.cbegin(), rich.types.cend(), &RichTextCorrection::isDocumentFormat)
        && (!wholeField || !paste.rtf))
        return refused;
    return paste;
}

} // namespace qorvel
