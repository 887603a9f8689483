#include "model/RichTextCorrection.h"

#include <QFile>
#include <QTest>

using namespace qorvel;
using namespace Qt::StringLiterals;

namespace {

// What Chromium gives for a contenteditable of two paragraphs, its computed style cut short.
const QString chromiumParagraphs =
    uR"(<p style="color: rgb(0, 0, 0); font-family: &quot;Times New Roman&quot;;">Teh first <b>bold</b> word and a )"
    uR"(<a href="https://example.com/x?a=1&amp;b=2">lnik here</a>.</p><p style="color: rgb(0, 0, 0);">Second )"
    uR"(paragrph with <i>teh</i> end.</p>)"_s;

// What LibreOffice Writer gives for two paragraphs with a bold and an italic word.
const QString writerDocument = uR"(<!DOCTYPE html>
<html>
<head>
	<meta http-equiv="content-type" content="text/html; charset=utf-8"/>
	<title></title>
	<style type="text/css">
		p { line-height: 115%; margin-bottom: 0.1in; background: transparent }
	</style>
</head>
<body lang="en-US" dir="ltr"><p style="line-height: 100%; margin-bottom: 0in">
Teh first <b>bold</b> word here.</p>
<p style="line-height: 100%; margin-bottom: 0in">Second paragrph with
<i>teh</i> end.</p>
</body>
</html>)"_s;

const QByteArray writerRtf = QByteArrayLiteral(
    "{\\rtf1\\ansi\\deff3\\adeflang1025\n"
    "{\\fonttbl{\\f0\\froman\\fprq2\\fcharset0 Times New Roman;}{\\f3\\froman\\fprq2\\fcharset0 DejaVu Serif;}}\n"
    "{\\stylesheet{\\s0\\snext0\\rtlch\\af7 Normal;}}{\\*\\generator LibreOffice/7.4.7.2$Linux_X86_64}{\\info}\n"
    "{\\*\\ftnsep\\chftnsep}\\pgndec\\pard\\plain \\s0\\rtlch\\af7\\ql\\ltrpar{\\loch\n"
    "Teh first }{\\loch\\b\\loch\n"
    "bold}{\\loch\n"
    " word here.}\n"
    "\\par \\pard\\plain \\s0\\rtlch\\af7\\ql\\ltrpar{\\loch\n"
    "Second paragrph with }{\\loch\\i\\loch\n"
    "teh}{\\loch\n"
    " end.}\n"
    "}\0");

// What a Qt rich text editor gives for two lines (a plain literal: moc reads "//" in a raw string as
// a comment).
const QString qtDocument =
    u"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" \"http://www.w3.org/TR/REC-html40/strict.dtd\">\n"
    "<html><head><meta name=\"qrichtext\" content=\"1\" /><meta charset=\"utf-8\" /><style type=\"text/css\">\n"
    "p, li { white-space: pre-wrap; }\nli.unchecked::marker { content: \"\\2610\"; }\n</style></head><body>\n"
    "<p style=\" margin-top:0px; -qt-block-indent:0; text-indent:0px;\"><!--StartFragment-->teh first line</p>\n"
    "<p style=\" margin-top:0px; -qt-block-indent:0; text-indent:0px;\">and teh second<!--EndFragment--></p>"
    "</body></html>"_s;

// What Chromium, Firefox and LibreOffice Writer put on the clipboard, copied from them as they are.
QByteArray sample(const QString &name)
{
    QFile file(QFINDTESTDATA(u"rich-text-samples/"_s + name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
QString copiedSample(const QString &name) { return QString::fromUtf8(sample(name + u".txt"_s)); }
QString htmlSample(const QString &name) { return RichTextCorrection::decodedHtml(sample(name + u".html"_s)); }

const QStringList browserTypes{u"text/html"_s};
const QStringList writerTypes{
    u"application/x-openoffice-embed-source-xml;windows_formatname=\"Star Embed Source (XML)\""_s, u"text/rtf"_s,
    u"text/richtext"_s, u"text/html"_s};

RichTextContent browserSample(const QString &name) { return {htmlSample(name), std::nullopt, browserTypes}; }
RichTextContent writerSample(const QString &name)
{
    return {htmlSample(name), sample(name + u".rtf"_s), writerTypes};
}

// `text` with each pair of `edits` (what, with what) replaced.
template<typename Text>
Text edited(Text text, const QStringList &edits)
{
    for (qsizetype i = 0; i + 1 < edits.size(); i += 2) {
        if constexpr (std::is_same_v<Text, QString>)
            text.replace(edits.at(i), edits.at(i + 1));
        else
            text.replace(edits.at(i).toUtf8(), edits.at(i + 1).toUtf8());
    }
    return text;
}

} // namespace

class RichTextCorrectionTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void html_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("copied");
        QTest::addColumn<QString>("corrected");
        // Empty: the correction cannot be placed.
        QTest::addColumn<QString>("expected");

        QTest::newRow("paragraphs, bold and a link (Chromium)")
            << chromiumParagraphs << u"Teh first bold word and a lnik here.\n\nSecond paragrph with teh end."_s
            << u"The first bold word and a link here.\n\nSecond paragraph with the end."_s
            << QString(chromiumParagraphs)
                   .replace(u">Teh "_s, u">The "_s)
                   .replace(u"lnik"_s, u"link"_s)
                   .replace(u"paragrph"_s, u"paragraph"_s)
                   .replace(u"<i>teh</i>"_s, u"<i>the</i>"_s);
        QTest::newRow("source line breaks collapse (Writer)")
            << writerDocument << u"Teh first bold word here.\nSecond paragrph with teh end."_s
            << u"The first bold word here.\nSecond paragraph with the end."_s
            << QString(writerDocument)
                   .replace(u"\nTeh "_s, u"\nThe "_s)
                   .replace(u"paragrph"_s, u"paragraph"_s)
                   .replace(u"<i>teh</i>"_s, u"<i>the</i>"_s);
        QTest::newRow("document of a Qt editor")
            << qtDocument << u"teh first line\nand teh second"_s << u"the first line\nand the second"_s
            << QString(qtDocument).replace(u"teh"_s, u"the"_s);
        QTest::newRow("page around a fragment (Firefox)")
            << uR"(<meta http-equiv="content-type" content="text/html; charset=utf-8">paragrph)"_s << u"paragrph"_s
            << u"paragraph"_s << uR"(<meta http-equiv="content-type" content="text/html; charset=utf-8">paragraph)"_s;
        QTest::newRow("fragment markers")
            << u"<html><body><!--StartFragment-->teh cat<!--EndFragment--></body></html>"_s << u"teh cat"_s
            << u"the cat"_s << u"<html><body><!--StartFragment-->the cat<!--EndFragment--></body></html>"_s;
        QTest::newRow("line break element") << u"<div>teh<br>cat sat</div>"_s << u"teh\ncat sat"_s
                                            << u"the\ncat sat"_s << u"<div>the<br>cat sat</div>"_s;
        QTest::newRow("entities decoded and kept")
            << u"Tom &amp; Jerry saw teh caf&#233;&nbsp;sign"_s << u"Tom & Jerry saw teh café sign"_s
            << u"Tom & Jerry saw the café sign"_s << u"Tom &amp; Jerry saw the caf&#233;&nbsp;sign"_s;
        QTest::newRow("new text escaped") << u"<p>a teh b</p>"_s << u"a teh b"_s << u"a <x> & b"_s
                                          << u"<p>a &lt;x&gt; &amp; b</p>"_s;
        QTest::newRow("word inserted before a bold word joins the text before")
            << u"word <b>bold</b>"_s << u"word bold"_s << u"word the bold"_s << u"word the <b>bold</b>"_s;
        QTest::newRow("comma after a bold word stays bold") << u"<b>Hello</b> world"_s << u"Hello world"_s
                                                            << u"Hello, world"_s << u"<b>Hello,</b> world"_s;
        QTest::newRow("repeated word taken out") << u"the the <b>cat</b>"_s << u"the the cat"_s << u"the cat"_s
                                                 << u"the <b>cat</b>"_s;
        QTest::newRow("a word split by a tag, unchanged") << u"<b>te</b>h cat sta"_s << u"teh cat sta"_s
                                                          << u"teh cat sat"_s << u"<b>te</b>h cat sat"_s;
        QTest::newRow("hidden text is not the field's")
            << u"<style>p { content: 'teh' }</style><p>teh</p>"_s << u"teh"_s << u"the"_s
            << u"<style>p { content: 'teh' }</style><p>the</p>"_s;
        QTest::newRow("change across two runs of the same look")
            << u"<span style=\"color: red\">te</span><span style=\"color: red\">h</span> cat"_s << u"teh cat"_s
            << u"the cat"_s << u"<span style=\"color: red\">the</span><span style=\"color: red\"></span> cat"_s;
        QTest::newRow("whitespace of the next run taken with the change")
            << u"<b>Hello&nbsp;</b> world"_s << u"Hello  world"_s << u"Hello world"_s << u"<b>Hello </b>world"_s;
        QTest::newRow("unquoted attribute value with an apostrophe")
            << u"<p title=it's>Teh cat</p><p>sat on teh mat's edge</p>"_s << u"Teh cat\n\nsat on teh mat's edge"_s
            << u"The cat\n\nsat on the mat's edge"_s << u"<p title=it's>The cat</p><p>sat on the mat's edge</p>"_s;
        for (const QString &application : {u"chromium"_s, u"firefox"_s, u"writer"_s}) {
            const QString html = htmlSample(application + u"-hyphens"_s);
            const QString copied = copiedSample(application + u"-hyphens"_s);
            QTest::addRow("soft and non-breaking hyphens (%s)", qPrintable(application))
                << html << copied << QString(copied).replace(u"teh"_s, u"the"_s)
                << QString(html).replace(u"teh end"_s, u"the end"_s);
        }
        QTest::newRow("unchanged") << chromiumParagraphs
                                   << u"Teh first bold word and a lnik here.\n\nSecond paragrph with teh end."_s
                                   << u"Teh first bold word and a lnik here.\n\nSecond paragrph with teh end."_s
                                   << chromiumParagraphs;

        QTest::newRow("refused: changed word spans two runs") << u"<b>te</b>h cat"_s << u"teh cat"_s
                                                              << u"the cat"_s << QString();
        QTest::newRow("refused: change across a link's end")
            << u"a <a href=\"x\">lnik</a>here"_s << u"a lnikhere"_s << u"a link here"_s << QString();
        QTest::newRow("refused: words joined across paragraphs") << u"<p>teh</p><p>cat</p>"_s << u"teh\n\ncat"_s
                                                                 << u"the cat"_s << QString();
        QTest::newRow("refused: new line break") << u"<p>teh cat</p>"_s << u"teh cat"_s << u"the\ncat"_s
                                                 << QString();
        QTest::newRow("refused: HTML does not read as the copied text") << u"<p>teh dog</p>"_s << u"teh cat"_s
                                                                        << u"the cat"_s << QString();
        QTest::newRow("refused: the copied text has more") << u"<p>teh</p>"_s << u"teh cat"_s << u"the cat"_s
                                                           << QString();
        QTest::newRow("refused: a tag that never ends") << u"<p>teh cat<span title=\"x>more</p>"_s << u"teh cat"_s
                                                        << u"the cat"_s << QString();
    }

    void html()
    {
        QFETCH(QString, html);
        QFETCH(QString, copied);
        QFETCH(QString, corrected);
        QFETCH(QString, expected);
        const auto result = RichTextCorrection::correctedHtml(html, copied, corrected);
        if (expected.isEmpty()) {
            QVERIFY2(!result, qPrintable(result.value_or(QString())));
        } else {
            QVERIFY(result);
            QCOMPARE(*result, expected);
        }
    }

    void rtf()
    {
        const QString copied = u"Teh first bold word here.\nSecond paragrph with teh end."_s;
        auto corrected = RichTextCorrection::correctedRtf(writerRtf, copied,
                                                          u"The first bold word here.\nSecond paragraph with the end."_s);
        QVERIFY(corrected);
        QByteArray expected = writerRtf;
        expected.chop(1); // the terminator
        expected.replace("\nTeh ", "\nThe ").replace("paragrph", "paragraph").replace("\nteh}", "\nthe}");
        QCOMPARE(*corrected, expected);

        // Escapes read as their characters, and what is written is escaped.
        // Inserted characters join the run before them, as typed ones would: "}" after the bold "x".
        corrected = RichTextCorrection::correctedRtf("{\\rtf1 caf\\'e9 teh {\\b x}}", u"café teh x"_s,
                                                     u"café thé {x}"_s);
        QVERIFY(corrected);
        QCOMPARE(*corrected, QByteArray("{\\rtf1 caf\\'e9 th{\\uc1\\u233?} \\{{\\b x\\}}}"));
        corrected = RichTextCorrection::correctedRtf("{\\rtf1 caf\\'e9 teh {\\b x}}", u"café teh x"_s,
                                                     u"café thé\\ x"_s);
        QVERIFY(corrected);
        QCOMPARE(*corrected, QByteArray("{\\rtf1 caf\\'e9 th{\\uc1\\u233?}\\\\ {\\b x}}"));
        // A \u character and its fallback are one character.
        corrected = RichTextCorrection::correctedRtf("{\\rtf1\\uc1 \\u1090?eh cat}", u"\u0442eh cat"_s,
                                                     u"\u0442eh bat"_s);
        QVERIFY(corrected);
        QCOMPARE(*corrected, QByteArray("{\\rtf1\\uc1 \\u1090?eh bat}"));
        // A change that would join two runs is refused, unless they look the same.
        QVERIFY(!RichTextCorrection::correctedRtf("{\\rtf1 {te}{\\i h} cat}", u"teh cat"_s, u"the cat"_s));
        corrected = RichTextCorrection::correctedRtf("{\\rtf1 {\\i te}{\\i h} cat}", u"teh cat"_s, u"the cat"_s);
        QVERIFY(corrected);
        QCOMPARE(*corrected, QByteArray("{\\rtf1 {\\i the}{\\i } cat}"));
        // Soft and non-breaking hyphens are characters of the text.
        corrected = RichTextCorrection::correctedRtf("{\\rtf1 hy\\-phen non\\_breaking teh}",
                                                     u"hy\u00adphen non\u2011breaking teh"_s,
                                                     u"hy\u00adphen non\u2011breaking the"_s);
        QVERIFY(corrected);
        QCOMPARE(*corrected, QByteArray("{\\rtf1 hy\\-phen non\\_breaking the}"));
        // Writer's soft and non-breaking hyphens.
        const QString hyphens = copiedSample(u"writer-hyphens"_s);
        QByteArray rtf = sample(u"writer-hyphens.rtf"_s);
        corrected = RichTextCorrection::correctedRtf(rtf, hyphens, QString(hyphens).replace(u"teh"_s, u"the"_s));
        QVERIFY(corrected);
        rtf.chop(1);
        QCOMPARE(*corrected, rtf.replace("teh end", "the end"));
        // A group never closed cannot be read.
        QVERIFY(!RichTextCorrection::correctedRtf("{\\rtf1 {\\b teh cat}", u"teh cat"_s, u"the cat"_s));
    }

    void plainRun_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<bool>("plain");
        QTest::newRow("Chromium's wrapper with the field's computed style") << htmlSample(u"chromium-partial-word"_s)
                                                                            << true;
        QTest::newRow("Firefox, a span with a style of its own") << htmlSample(u"firefox-styled"_s) << false;
        QTest::newRow("paragraph with a class") << u"<p class=\"note\">a b</p>"_s << false;
        QTest::newRow("tag that never ends") << u"<span>a <span title=\"b</span>"_s << false;
        QTest::newRow("image with alternative text") << u"<span>a <img alt=\"b\"></span>"_s << false;
        QTest::newRow("bare text") << u"<meta http-equiv=\"content-type\" content=\"text/html\">paragrph"_s << true;
        QTest::newRow("one paragraph of a document")
            << u"<!DOCTYPE html><html><head><title></title><style>p { x: y }</style></head><body><p>\nparagrph</p>\n"
               "</body></html>"_s
            << true;
        QTest::newRow("bold") << u"<span>a <b>b</b></span>"_s << false;
        QTest::newRow("link") << u"a <a href=\"x\">b</a>"_s << false;
        QTest::newRow("two paragraphs") << u"<p>a</p><p>b</p>"_s << false;
        QTest::newRow("line break") << u"a<br>b"_s << false;
        QTest::newRow("image beside the text") << u"<span>a <img src=\"x.png\"></span>"_s << false;
        QTest::newRow("font of its own") << u"<font color=\"#ff0000\">a</font>"_s << false;
    }

    void plainRun()
    {
        QFETCH(QString, html);
        QFETCH(bool, plain);
        QCOMPARE(RichTextCorrection::isPlainRun(html), plain);
    }

    // A plain text editor's lines in Qt's markup are plain text; a word of its own look, or a browser's
    // paragraphs (a blank line between them in the copy), are not.
    void plainTextOnly_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("copied");
        QTest::addColumn<bool>("plain");
        QTest::newRow("Qt lines") << qtDocument << u"teh first line\nand teh second"_s << true;
        QTest::newRow("Qt lines, another copy") << qtDocument << u"teh first line and teh second"_s << false;
        QString bold = qtDocument;
        bold.replace(u"teh first"_s, u"<span style=\" font-weight:700;\">teh</span> first"_s);
        QTest::newRow("Qt, a bold word") << bold << u"teh first line\nand teh second"_s << false;
        QTest::newRow("browser paragraphs") << u"<p>a</p><p>b</p>"_s << u"a\n\nb"_s << false;
    }
    void plainTextOnly()
    {
        QFETCH(QString, html);
        QFETCH(QString, copied);
        QFETCH(bool, plain);
        QCOMPARE(RichTextCorrection::isPlainTextOnly(RichTextContent{html, std::nullopt, browserTypes}, copied), plain);
    }

    void pasteForm_data()
    {
        using Form = RichTextPaste::Form;
        QTest::addColumn<RichTextContent>("rich");
        QTest::addColumn<bool>("wholeField");
        QTest::addColumn<int>("form");
        QTest::addColumn<bool>("withRtf");
        QTest::addColumn<QString>("copied");
        QTest::addColumn<QString>("corrected");

        const QStringList browser{u"text/html"_s};
        const QStringList writer{
            u"application/x-openoffice-embed-source-xml;windows_formatname=\"Star Embed Source (XML)\""_s,
            u"text/rtf"_s, u"text/html"_s};
        QTest::newRow("not rich") << RichTextContent{} << true << int(Form::plainText) << false << u"teh cat"_s
                                  << u"the cat"_s;
        QTest::newRow("one plain run") << RichTextContent{u"<span>teh cat</span>"_s, std::nullopt, browser} << false
                                       << int(Form::plainText) << false << u"teh cat"_s << u"the cat"_s;
        QTest::newRow("formatted") << RichTextContent{u"<b>teh</b> cat"_s, std::nullopt, browser} << false
                                   << int(Form::richText) << false << u"teh cat"_s << u"the cat"_s;
        QTest::newRow("formatted, cannot be placed")
            << RichTextContent{u"<b>te</b>h cat"_s, std::nullopt, browser} << true << int(Form::refused) << false
            << u"teh cat"_s << u"the cat"_s;
        QTest::newRow("word processor, one run read from its RTF")
            << RichTextContent{std::nullopt, QByteArray("{\\rtf1 teh cat}"), writer} << true << int(Form::plainText)
            << false << u"teh cat"_s << u"the cat"_s;
        QTest::newRow("rich, HTML unread")
            << RichTextContent{std::nullopt, QByteArray("{\\rtf1 {\\b teh} cat}"), writer} << true
            << int(Form::refused) << false << u"teh cat"_s << u"the cat"_s;
        QTest::newRow("word processor, whole field")
            << RichTextContent{u"<b>teh</b> cat"_s, QByteArray("{\\rtf1 {\\b teh} cat}"), writer} << true
            << int(Form::richText) << true << u"teh cat"_s << u"the cat"_s;
        QTest::newRow("word processor, part of a paragraph")
            << RichTextContent{u"<b>teh</b> cat"_s, QByteArray("{\\rtf1 {\\b teh} cat}"), writer} << false
            << int(Form::refused) << false << u"teh cat"_s << u"the cat"_s;
        QTest::newRow("word processor, RTF cannot be placed")
            << RichTextContent{u"<b>teh</b> cat"_s, QByteArray("{\\rtf1 {\\b te}h cat}"), writer} << true
            << int(Form::refused) << false << u"teh cat"_s << u"the cat"_s;
        QTest::newRow("Qt editor, lines of plain text")
            << RichTextContent{qtDocument, std::nullopt, {u"text/html"_s, u"application/vnd.oasis.opendocument.text"_s}}
            << true << int(Form::richText) << false << u"teh first line\nand teh second"_s
            << u"the first line\nand the second"_s;
        QTest::newRow("word processor, one plain run of a paragraph")
            << RichTextContent{u"<p>teh cat</p>"_s, QByteArray("{\\rtf1 teh cat}"), writer} << false
            << int(Form::plainText) << false << u"teh cat"_s << u"the cat"_s;
    }

    void pasteForm()
    {
        QFETCH(RichTextContent, rich);
        QFETCH(bool, wholeField);
        QFETCH(int, form);
        QFETCH(bool, withRtf);
        QFETCH(QString, copied);
        QFETCH(QString, corrected);
        const RichTextPaste paste = RichTextCorrection::paste(rich, copied, corrected, wholeField);
        QCOMPARE(int(paste.form), form);
        QCOMPARE(paste.html.has_value(), paste.form == RichTextPaste::Form::richText);
        QCOMPARE(paste.rtf.has_value(), withRtf);
    }

    // Real clipboard contents, corrected as the fallback paste would: what it pastes, and whether the
    // check made before sending says it can.
    void samples_data()
    {
        using Form = RichTextPaste::Form;
        QTest::addColumn<RichTextContent>("rich");
        QTest::addColumn<QString>("copied");
        QTest::addColumn<bool>("wholeField");
        QTest::addColumn<QStringList>("corrections");
        QTest::addColumn<int>("form");
        // Rich text: the same corrections in the HTML and the RTF source.
        QTest::addColumn<QStringList>("sourceEdits");

        const QStringList teh{u"Teh"_s, u"The"_s};
        QTest::newRow("Writer, a word in a font of its own") << writerSample(u"writer-font-word"_s) << u"Teh"_s << false
                                                             << teh << int(Form::plainText) << QStringList();
        QTest::newRow("Writer, a bold word alone") << writerSample(u"writer-bold-word"_s) << u"Teh"_s << false << teh
                                                   << int(Form::plainText) << QStringList();
        QTest::newRow("Writer, paragraph of three runs, whole document")
            << writerSample(u"writer-font-paragraph"_s) << copiedSample(u"writer-font-paragraph"_s) << true << teh
            << int(Form::richText) << QStringList{u"\nTeh}"_s, u"\nThe}"_s, u">Teh<"_s, u">The<"_s};
        QTest::newRow("Writer, paragraph of three runs, selected")
            << writerSample(u"writer-font-paragraph"_s) << copiedSample(u"writer-font-paragraph"_s) << false << teh
            << int(Form::refused) << QStringList();
        const QStringList listCorrections{u"Teh"_s, u"The"_s, u"itme"_s, u"item"_s};
        for (const auto &[list, label] : {std::pair(u"bullets"_s, u"• "_s), std::pair(u"numbers"_s, u"2. "_s)}) {
            const QString name = u"writer-"_s + list;
            QTest::addRow("Writer, %s list, whole document", qPrintable(list))
                << writerSample(name) << copiedSample(name) << true << listCorrections << int(Form::richText)
                << listCorrections;
            QTest::addRow("Writer, %s list, a label changed", qPrintable(list))
                << writerSample(name) << copiedSample(name) << true
                << QStringList{u"Teh"_s, u"The"_s, label, QString()} << int(Form::refused) << QStringList();
        }
        // One run: its HTML and RTF read as the copied text, soft and non-breaking hyphens included.
        QTest::newRow("Writer, soft and non-breaking hyphens, whole document")
            << writerSample(u"writer-hyphens"_s) << copiedSample(u"writer-hyphens"_s) << true
            << QStringList{u"teh"_s, u"the"_s} << int(Form::plainText) << QStringList();
        QTest::newRow("Firefox, forty paragraphs, slips in the first and the last")
            << browserSample(u"firefox-forty-paragraphs"_s) << copiedSample(u"firefox-forty-paragraphs"_s) << true
            << QStringList{u"soem"_s, u"some"_s, u"feild"_s, u"field"_s} << int(Form::richText)
            << QStringList{u"soem"_s, u"some"_s, u"feild"_s, u"field"_s};
        for (const QString &browser : {u"chromium"_s, u"firefox"_s}) {
            const QString name = browser + u"-img"_s;
            QTest::addRow("%s, an image's text kept, a word beside it corrected", qPrintable(browser))
                << browserSample(name) << copiedSample(name) << true << teh << int(Form::richText)
                << QStringList{u"Teh smile"_s, u"The smile"_s};
            QTest::addRow("%s, an image's text changed", qPrintable(browser))
                << browserSample(name) << copiedSample(name) << true << QStringList{u"😀"_s, u"😃"_s}
                << int(Form::refused) << QStringList();
            QTest::addRow("%s, a bold word alone", qPrintable(browser))
                << browserSample(browser + u"-bold-word"_s) << u"teh"_s << false << QStringList{u"teh"_s, u"the"_s}
                << int(Form::richText) << QStringList{u">teh<"_s, u">the<"_s};
        }
        QTest::newRow("Firefox, a whole field in one styled span")
            << browserSample(u"firefox-styled"_s) << copiedSample(u"firefox-styled"_s) << true
            << QStringList{u"teh"_s, u"the"_s} << int(Form::richText) << QStringList{u">teh "_s, u">the "_s};
        // Chromium gives the span's style again to plain text pasted over it.
        QTest::newRow("Chromium, a whole field in one styled span")
            << browserSample(u"chromium-styled"_s) << copiedSample(u"chromium-styled"_s) << true
            << QStringList{u"teh"_s, u"the"_s} << int(Form::plainText) << QStringList();
        QTest::newRow("Chromium, a word of a paragraph")
            << browserSample(u"chromium-partial-word"_s) << u"teh"_s << false << QStringList{u"teh"_s, u"the"_s}
            << int(Form::plainText) << QStringList();
    }

    void samples()
    {
        QFETCH(RichTextContent, rich);
        QFETCH(QString, copied);
        QFETCH(bool, wholeField);
        QFETCH(QStringList, corrections);
        QFETCH(int, form);
        QFETCH(QStringList, sourceEdits);
        QVERIFY(rich.html && !rich.html->isEmpty() && !copied.isEmpty());
        const QString corrected = edited(copied, corrections);
        QVERIFY(corrected != copied);

        // Only a Writer selection of several runs is known beforehand to fail.
        QCOMPARE(RichTextCorrection::canPaste(rich, copied, wholeField),
                 wholeField || form != int(RichTextPaste::Form::refused));
        const RichTextPaste paste = RichTextCorrection::paste(rich, copied, corrected, wholeField);
        QCOMPARE(int(paste.form), form);
        if (paste.form != RichTextPaste::Form::richText)
            return;
        QCOMPARE(*paste.html, edited(*rich.html, sourceEdits));
        if (rich.rtf) {
            QVERIFY(paste.rtf);
            QByteArray rtf = *rich.rtf;
            rtf.chop(1); // the terminator
            QCOMPARE(*paste.rtf, edited(rtf, sourceEdits));
        }
    }

    void canPaste_data()
    {
        QTest::addColumn<RichTextContent>("rich");
        QTest::addColumn<QString>("copied");
        QTest::addColumn<bool>("wholeField");
        QTest::addColumn<bool>("expected");

        const QString copied = u"teh cat"_s;
        QTest::newRow("not rich") << RichTextContent{} << copied << false << true;
        QTest::newRow("browser, formatted") << RichTextContent{u"<b>teh</b> cat"_s, std::nullopt, browserTypes}
                                            << copied << false << true;
        QTest::newRow("browser, plain run that reads otherwise")
            << RichTextContent{u"<span>a dog</span>"_s, std::nullopt, browserTypes} << copied << false << true;
        QTest::newRow("browser, formatted text that reads otherwise")
            << RichTextContent{u"<b>teh</b> dog"_s, std::nullopt, browserTypes} << copied << false << false;
        QTest::newRow("browser, HTML unread") << RichTextContent{std::nullopt, std::nullopt, browserTypes} << copied
                                              << true << false;
        QTest::newRow("browser, a tag that never ends")
            << RichTextContent{u"<b>teh</b> cat<i title='x>"_s, std::nullopt, browserTypes} << copied << true << false;
        const RichTextContent runs{u"<p><b>teh</b> cat</p>"_s, QByteArray("{\\rtf1 {\\b teh} cat}"), writerTypes};
        QTest::newRow("word processor, two runs selected") << runs << copied << false << false;
        QTest::newRow("word processor, two runs, whole document") << runs << copied << true << true;
        QTest::newRow("word processor, whole document without RTF")
            << RichTextContent{runs.html, std::nullopt, writerTypes} << copied << true << false;
        QTest::newRow("word processor, whole document whose RTF reads otherwise")
            << RichTextContent{runs.html, QByteArray("{\\rtf1 {\\b teh} dog}"), writerTypes} << copied << true << false;
        QTest::newRow("word processor, one run selected")
            << RichTextContent{u"<p><b>teh cat</b></p>"_s, QByteArray("{\\rtf1 {\\b teh cat}}"), writerTypes} << copied
            << false << true;
        QTest::newRow("word processor, one run on two lines")
            << RichTextContent{u"<p><b>teh<br>cat</b></p>"_s, QByteArray("{\\rtf1 {\\b teh\\line cat}}"), writerTypes}
            << u"teh\ncat"_s << false << false;
    }

    void canPaste()
    {
        QFETCH(RichTextContent, rich);
        QFETCH(QString, copied);
        QFETCH(bool, wholeField);
        QFETCH(bool, expected);
        QCOMPARE(RichTextCorrection::canPaste(rich, copied, wholeField), expected);
    }

    void decoding()
    {
        QCOMPARE(RichTextCorrection::decodedHtml(QByteArray("<p>caf\xC3\xA9</p>\0", 13)), u"<p>café</p>"_s);
        const QString text = u"<p>café</p>"_s;
        QByteArray utf16("\xFF\xFE");
        utf16 += QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        QCOMPARE(RichTextCorrection::decodedHtml(utf16), text);
    }
};

QTEST_APPLESS_MAIN(RichTextCorrectionTest)
#include "tst_rich_text_correction.moc"
