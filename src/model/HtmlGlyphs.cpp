#include "model/HtmlGlyphs.h"

#include <QHash>
#include <QSet>
#include <QStringList>

namespace qorvel {

namespace {

// Elements that begin or end a line of their own.
const QSet<QString> &breakElements()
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
        QStringLiteral("center")};
    return names;
}

// Elements whose content is not shown text.
const QSet<QString> &hiddenElements()
{
    static const QSet<QString> names{QStringLiteral("script"),   QStringLiteral("style"),
                                     QStringLiteral("title"),    QStringLiteral("template"),
                                     QStringLiteral("noscript"), QStringLiteral("textarea")};
    return names;
}

// Elements that have no content and no end tag.
const QSet<QString> &voidElements()
{
    static const QSet<QString> names{QStringLiteral("area"),  QStringLiteral("base"),   QStringLiteral("br"),
                                     QStringLiteral("col"),   QStringLiteral("embed"),  QStringLiteral("hr"),
                                     QStringLiteral("img"),   QStringLiteral("input"),  QStringLiteral("link"),
                                     QStringLiteral("meta"),  QStringLiteral("param"),  QStringLiteral("source"),
                                     QStringLiteral("track"), QStringLiteral("wbr")};
    return names;
}

std::optional<QString> namedEntity(const QString &name)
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

// The entity that begins at `at` (on its '&'): what it stands for and where it ends.
std::optional<std::pair<QString, qsizetype>> entityAt(const QString &html, qsizetype at)
{
    const qsizetype semicolon = html.indexOf(u';', at + 1);
    if (semicolon <= at + 1 || semicolon - at > 12)
        return std::nullopt;
    const QString body = html.mid(at + 1, semicolon - at - 1);
    if (!body.startsWith(u'#')) {
        const auto decoded = namedEntity(body);
        return decoded ? std::optional(std::pair(*decoded, semicolon + 1)) : std::nullopt;
    }
    bool ok = false;
    const char32_t code = body.size() > 1 && (body.at(1) == u'x' || body.at(1) == u'X') ? body.mid(2).toUInt(&ok, 16)
                                                                                        : body.mid(1).toUInt(&ok, 10);
    if (!ok || code == 0 || code > 0x10FFFF)
        return std::nullopt;
    return std::pair(QString::fromUcs4(&code, 1), semicolon + 1);
}

QString decodedEntities(QStringView text)
{
    QString result;
    const QString source = text.toString();
    for (qsizetype at = 0; at < source.size();) {
        if (source.at(at) == u'&') {
            if (const auto entity = entityAt(source, at)) {
                result += entity->first;
                at = entity->second;
                continue;
            }
        }
        result += source.at(at++);
    }
    return result;
}

bool isTagSpace(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }

// One tag, from its '<' on.
struct Tag {
    HtmlGlyphs::Element element;
    bool closing = false;
    bool selfClosing = false;
    // Where the tag ends (after its '>').
    qsizetype end = 0;
};

// Reads the tag whose name begins at `at` (after "<" or "</"): its attributes, names and values,
// quotes opening a value only at its start. Absent when it never ends.
std::optional<Tag> readTag(const QString &html, qsizetype at, bool closing)
{
    const qsizetype n = html.size();
    Tag tag;
    tag.closing = closing;
    const qsizetype nameStart = at;
    while (at < n && (html.at(at).isLetterOrNumber() || html.at(at) == u'-' || html.at(at) == u':'))
        ++at;
    tag.element.name = html.mid(nameStart, at - nameStart).toLower();
    while (true) {
        while (at < n && isTagSpace(html.at(at)))
            ++at;
        if (at >= n)
            return std::nullopt;
        const QChar c = html.at(at);
        if (c == u'>') {
            tag.end = at + 1;
            return tag;
        }
        if (c == u'/') {
            tag.selfClosing = at + 1 < n && html.at(at + 1) == u'>';
            ++at;
            continue;
        }
        const qsizetype attributeStart = at;
        while (at < n && !isTagSpace(html.at(at)) && html.at(at) != u'=' && html.at(at) != u'>' && html.at(at) != u'/')
            ++at;
        if (at == attributeStart)
            ++at; // a stray '=': no name of its own
        const QString name = html.mid(attributeStart, at - attributeStart).toLower();
        qsizetype after = at;
        while (after < n && isTagSpace(html.at(after)))
            ++after;
        QString value;
        if (after < n && html.at(after) == u'=') {
            at = after + 1;
            while (at < n && isTagSpace(html.at(at)))
                ++at;
            if (at < n && (html.at(at) == u'"' || html.at(at) == u'\'')) {
                const qsizetype close = html.indexOf(html.at(at), at + 1);
                if (close < 0)
                    return std::nullopt;
                value = decodedEntities(QStringView(html).mid(at + 1, close - at - 1));
                at = close + 1;
            } else {
                const qsizetype valueStart = at;
                while (at < n && !isTagSpace(html.at(at)) && html.at(at) != u'>')
                    ++at;
                value = decodedEntities(QStringView(html).mid(valueStart, at - valueStart));
            }
        }
        if (!name.isEmpty() && name != QLatin1String("="))
            tag.element.attributes.append({name, value});
    }
}

// The reader's state: the glyphs so far, the run they go to and the elements open around it.
class Reader {
public:
    Reader(const QString &html, QList<HtmlGlyphs::Element> *elements) : m_html(html), m_elements(elements) {}

    RichTextGlyphs read()
    {
        const qsizetype n = m_html.size();
        qsizetype pos = 0;
        while (pos < n && m_result.readable) {
            const QChar c = m_html.at(pos);
            if (c == u'<') {
                pos = markup(pos);
                continue;
            }
            if (c == u'&') {
                if (const auto entity = entityAt(m_html, pos)) {
                    for (const QChar d : entity->first)
                        append(d, pos, entity->second);
                    pos = entity->second;
                    continue;
                }
            }
            append(c, pos, pos + 1);
            ++pos;
        }
        return m_result;
    }

private:
    void append(QChar c, qsizetype from, qsizetype to, bool fixed = false)
    {
        m_result.glyphs.append({c, from, to, m_run, currentFormat(), fixed});
    }
    void addBreak(qsizetype at) { m_result.glyphs.append({QChar(u'\n'), at, at, -1, -1, false}); }

    int currentFormat() const { return m_openFormats.isEmpty() ? 0 : m_openFormats.last(); }

    // The formatting inside a newly open element: that around it, and the element as written.
    int formatWithin(const QString &startTag)
    {
        const QString key = QString::number(currentFormat()) + u'\n' + startTag;
        const auto found = m_formats.constFind(key);
        return found != m_formats.constEnd() ? *found : *m_formats.insert(key, int(m_formats.size()) + 1);
    }

    // Reads the markup at `pos` (on a '<'); where reading goes on.
    qsizetype markup(qsizetype pos)
    {
        const qsizetype n = m_html.size();
        ++m_run;
        if (QStringView(m_html).mid(pos, 4) == QLatin1String("<!--")) {
            const qsizetype end = m_html.indexOf(QLatin1String("-->"), pos + 4);
            if (end < 0)
                m_result.readable = false;
            return end < 0 ? n : end + 3;
        }
        qsizetype at = pos + 1;
        const bool closing = at < n && m_html.at(at) == u'/';
        if (closing)
            ++at;
        if (at < n && !closing && (m_html.at(at) == u'!' || m_html.at(at) == u'?')) {
            // <!DOCTYPE ...>, <?xml ...?>
            const qsizetype end = m_html.indexOf(u'>', at);
            if (end < 0)
                m_result.readable = false;
            return end < 0 ? n : end + 1;
        }
        if (at >= n || !m_html.at(at).isLetter()) {
            // A '<' that opens no tag is text.
            --m_run;
            append(m_html.at(pos), pos, pos + 1);
            return pos + 1;
        }
        const auto tag = readTag(m_html, at, closing);
        if (!tag) {
            m_result.readable = false;
            return n;
        }
        const QString &name = tag->element.name;
        if (!closing && m_elements)
            m_elements->append(tag->element);
        if (closing) {
            const qsizetype open = m_openNames.lastIndexOf(name);
            if (open >= 0) {
                m_openFormats.resize(open);
                m_openNames.resize(open);
            }
        } else if (!tag->selfClosing && !voidElements().contains(name)) {
            m_openFormats.append(formatWithin(m_html.mid(pos, tag->end - pos)));
            m_openNames.append(name);
        }
        if (!closing && name == QLatin1String("img")) {
            const QString alt = tag->element.attribute(QStringLiteral("alt")).value_or(QString());
            if (alt.isEmpty()) {
                addBreak(pos);
            } else {
                for (const QChar c : alt)
                    append(c, pos, tag->end, true);
                ++m_run;
            }
            return tag->end;
        }
        if (breakElements().contains(name))
            addBreak(pos);
        if (!closing && hiddenElements().contains(name)) {
            const qsizetype end = m_html.indexOf(QStringLiteral("</") + name, tag->end, Qt::CaseInsensitive);
            if (end < 0)
                m_result.readable = false;
            return end < 0 ? n : end;
        }
        return tag->end;
    }

    const QString &m_html;
    QList<HtmlGlyphs::Element> *m_elements;
    RichTextGlyphs m_result;
    int m_run = 0;
    // The elements open: the formatting inside each, and their names.
    QList<int> m_openFormats;
    QStringList m_openNames;
    QHash<QString, int> m_formats;
};

} // namespace

std::optional<QString> HtmlGlyphs::Element::attribute(const QString &attributeName) const
{
    for (const auto &[key, value] : attributes)
        if (key == attributeName)
            return value;
    return std::nullopt;
}

RichTextGlyphs HtmlGlyphs::read(const QString &html, QList<Element> *elements)
{
    return Reader(html, elements).read();
}

bool HtmlGlyphs::isPresentational(const Element &element)
{
    static const QSet<QString> names{QStringLiteral("style"), QStringLiteral("class"),   QStringLiteral("face"),
                                     QStringLiteral("color"), QStringLiteral("size"),    QStringLiteral("bgcolor"),
                                     QStringLiteral("align"), QStringLiteral("dir"),     QStringLiteral("background")};
    for (const auto &attribute : element.attributes)
        if (names.contains(attribute.first))
            return true;
    return false;
}

bool HtmlGlyphs::carriesContextStyle(const Element &element)
{
    if (element.attributes.size() != 1 || element.attributes.first().first != QLatin1String("style"))
        return false;
    QSet<QString> properties;
    for (const QString &declaration : element.attributes.first().second.split(u';', Qt::SkipEmptyParts))
        properties.insert(declaration.section(u':', 0, 0).trimmed().toLower());
    return properties.contains(QStringLiteral("orphans")) && properties.contains(QStringLiteral("widows"))
        && properties.contains(QStringLiteral("-webkit-text-stroke-width"));
}

} // namespace qorvel
