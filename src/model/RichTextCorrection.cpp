#include "model/RichTextCorrection.h"

#include "model/HtmlGlyphs.h"
#include "model/RichTextPlacement.h"
#include "model/RtfGlyphs.h"

#include <QSet>
#include <QStringDecoder>

#include <algorithm>

namespace qorvel {

namespace {

bool hasLineBreak(const QString &text) { return std::any_of(text.begin(), text.end(), isLineBreak); }

// Elements a plain paste reproduces by itself: the page around the text and the wrappers that carry
// the field's own style (a browser wraps a copied part of a paragraph in a span with the context's
// computed style; a word processor wraps it in a paragraph).
const QSet<QString> &plainElements()
{
    static const QSet<QString> names{QStringLiteral("html"), QStringLiteral("head"), QStringLiteral("body"),
                                     QStringLiteral("meta"), QStringLiteral("title"), QStringLiteral("style"),
                                     QStringLiteral("span"), QStringLiteral("p"),     QStringLiteral("div")};
    return names;
}

bool isPageElement(const QString &name)
{
    return name != QLatin1String("span") && name != QLatin1String("p") && name != QLatin1String("div");
}

bool offersDocument(const RichTextContent &rich)
{
    return std::any_of(rich.types.cbegin(), rich.types.cend(), &RichTextCorrection::isDocumentFormat);
}

QByteArray withoutTerminator(QByteArray rtf)
{
    while (rtf.endsWith('\0'))
        rtf.chop(1);
    return rtf;
}

// A word processor's selection that is one run (its HTML and its RTF each hold the copied text in one
// run, whatever formatting wraps it): plain text pasted over it takes that run's formatting.
bool isOneRunOfDocument(const RichTextContent &rich, const QString &copied)
{
    if (hasLineBreak(copied) || (!rich.html && !rich.rtf))
        return false;
    if (rich.html && !RichTextPlacement::isOneRun(HtmlGlyphs::read(*rich.html), copied))
        return false;
    return !rich.rtf || RichTextPlacement::isOneRun(RtfGlyphs::read(withoutTerminator(*rich.rtf)), copied);
}

bool isPlainLine(const RichTextContent &rich, const QString &copied)
{
    if (hasLineBreak(copied))
        return false;
    return offersDocument(rich) ? isOneRunOfDocument(rich, copied)
                                : rich.html && RichTextCorrection::isPlainRun(*rich.html);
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
    const auto edits = RichTextPlacement::place(HtmlGlyphs::read(html), copied, corrected);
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
    QByteArray source = withoutTerminator(rtf);
    const auto edits = RichTextPlacement::place(RtfGlyphs::read(source), copied, corrected);
    if (!edits)
        return std::nullopt;
    for (auto edit = edits->crbegin(); edit != edits->crend(); ++edit)
        source.replace(edit->from, edit->to - edit->from, RtfGlyphs::escaped(edit->with));
    return source;
}

bool RichTextCorrection::isPlainRun(const QString &html)
{
    QList<HtmlGlyphs::Element> elements;
    const RichTextGlyphs text = HtmlGlyphs::read(html, &elements);
    if (!text.readable)
        return false;
    for (const HtmlGlyphs::Element &element : std::as_const(elements)) {
        if (!plainElements().contains(element.name))
            return false;
        if (!isPageElement(element.name) && HtmlGlyphs::isPresentational(element)
            && !HtmlGlyphs::carriesContextStyle(element))
            return false;
    }
    std::optional<int> run;
    for (const RichTextGlyph &glyph : text.glyphs) {
        if (glyph.isBreak() || glyph.ch.isSpace())
            continue;
        if (run && *run != glyph.run)
            return false;
        run = glyph.run;
    }
    return true;
}

bool RichTextCorrection::isPlainTextOnly(const RichTextContent &rich, const QString &copied)
{
    // A plain text editor of Qt's offers its lines as rich text: each line one paragraph, all alike,
    // nothing else. Anything more (a span of its own, another block) is formatting.
    if (!rich.html || rich.rtf || !rich.html->contains(QLatin1String("name=\"qrichtext\"")))
        return false;
    QList<HtmlGlyphs::Element> elements;
    const RichTextGlyphs text = HtmlGlyphs::read(*rich.html, &elements);
    if (!text.readable)
        return false;
    std::optional<QList<std::pair<QString, QString>>> paragraphLook;
    for (const HtmlGlyphs::Element &element : std::as_const(elements)) {
        if (element.name == QLatin1String("p")) {
            if (paragraphLook && *paragraphLook != element.attributes)
                return false;
            paragraphLook = element.attributes;
        } else if (!plainElements().contains(element.name) || !isPageElement(element.name)) {
            return false;
        }
    }
    // The lines between breaks; the markup's own line ends between two tags are no text.
    QStringList shownLines{QString()};
    for (const RichTextGlyph &glyph : text.glyphs) {
        if (glyph.fixed)
            return false;
        if (glyph.isBreak())
            shownLines.append(QString());
        else
            shownLines.last() += glyph.ch;
    }
    shownLines.removeIf([](const QString &line) { return line.contains(u'\n') && line.trimmed().isEmpty(); });
    while (!shownLines.isEmpty() && shownLines.first().isEmpty())
        shownLines.removeFirst();
    while (!shownLines.isEmpty() && shownLines.last().isEmpty())
        shownLines.removeLast();
    const QString shown = shownLines.join(u'\n');
    QString lines = copied;
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
    return shown == lines;
}

bool RichTextCorrection::canPaste(const RichTextContent &rich, const QString &copied, bool wholeField)
{
    if (rich.types.isEmpty() || isPlainLine(rich, copied))
        return true;
    if (!rich.html || !RichTextPlacement::align(HtmlGlyphs::read(*rich.html), copied))
        return false;
    if (!offersDocument(rich))
        return true;
    return wholeField && rich.rtf && RichTextPlacement::align(RtfGlyphs::read(withoutTerminator(*rich.rtf)), copied);
}

RichTextPaste RichTextCorrection::paste(const RichTextContent &rich, const QString &copied, const QString &corrected,
                                        bool wholeField)
{
    using Form = RichTextPaste::Form;
    if (rich.types.isEmpty())
        return {};
    // One run on one line takes its own look when pasted as plain text.
    if (!hasLineBreak(corrected) && isPlainLine(rich, copied))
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
    if (offersDocument(rich) && (!wholeField || !paste.rtf))
        return refused;
    return paste;
}

} // namespace qorvel
