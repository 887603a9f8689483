// LibreOffice Writer as users run it (its GTK face, the desktop's accessibility on): the running
// application corrects selections and whole fields there, and only the words change.
#include "AppUnderTest.h"
#include "ClipboardProbe.h"
#include "DesktopProgram.h"
#include "TargetApp.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace qorvel::test;

namespace {

// A word in a font of its own, a bold word, a bulleted list, a table, and a paragraph with bold,
// italics and a link. The correction provider fixes "teh".
const char document[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:xlink="http://www.w3.org/1999/xlink"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:font-face-decls><style:font-face style:name="Noto Serif" svg:font-family="'Noto Serif'"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"/></office:font-face-decls>
<office:automatic-styles>
<style:style style:name="B" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>
<style:style style:name="I" style:family="text"><style:text-properties fo:font-style="italic"/></style:style>
<style:style style:name="F" style:family="text"><style:text-properties style:font-name="Noto Serif" fo:font-size="15pt"/></style:style>
</office:automatic-styles>
<office:body><office:text>
<text:p>A fonted <text:span text:style-name="F">teh</text:span> word and teh more.</text:p>
<text:p>A <text:span text:style-name="B">teh</text:span> bold word.</text:p>
<text:list><text:list-item><text:p>first teh item</text:p></text:list-item><text:list-item><text:p>second teh item</text:p></text:list-item></text:list>
<table:table table:name="T"><table:table-column table:number-columns-repeated="2"/><table:table-row><table:table-cell><text:p>cell teh one</text:p></table:table-cell><table:table-cell><text:p>cell two teh</text:p></table:table-cell></table:table-row></table:table>
<text:p>Mixed <text:span text:style-name="B">teh bold</text:span>, <text:span text:style-name="I">teh italic</text:span> and <text:a xlink:type="simple" xlink:href="https://example.com/?a=1">teh link</text:a> here.</text:p>
</office:text></office:body></office:document>
)";

// Writer's paragraphs as the accessibility bus shows them: text, runs of formatting, links.
QJsonArray paragraphs()
{
    QProcess dump;
    dump.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(QORVEL_WRITER_FIELD_PATH), QStringLiteral("dump")});
    if (!dump.waitForFinished(30000))
        return {};
    return QJsonDocument::fromJson(dump.readAllStandardOutput()).array();
}

// Selects [from, to) counted from where `text` starts in Writer's document (from = to: the cursor there),
// as the user would with the mouse.
bool select(const QString &text, int from, int to)
{
    QProcess select;
    select.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(QORVEL_WRITER_FIELD_PATH), QStringLiteral("select"), text, QString::number(from),
                  QString::number(to)});
    return select.waitForFinished(30000) && select.exitCode() == 0;
}

// The paragraphs with "teh" corrected in those whose text holds `within` (all when empty): the same
// runs and links, since the words keep their length.
QJsonArray corrected(QJsonArray paragraphs, const QString &within = {})
{
    for (qsizetype i = 0; i < paragraphs.size(); ++i) {
        QJsonObject paragraph = paragraphs.at(i).toObject();
        QString text = paragraph.value(QStringLiteral("text")).toString();
        if (within.isEmpty() || text.contains(within)) {
            const qsizetype at = within.isEmpty() ? 0 : text.indexOf(within);
            const qsizetype length = within.isEmpty() ? text.size() : within.size();
            text.replace(at, length, text.mid(at, length).replace(QStringLiteral("teh"), QStringLiteral("the")));
        }
        paragraph.insert(QStringLiteral("text"), text);
        paragraphs[i] = paragraph;
    }
    return paragraphs;
}

class Writer {
public:
    // A profile of its own, no start centre, nothing restored.
    bool start(const QString &documentPath)
    {
        if (!m_profile.isValid())
            return false;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SAL_USE_VCLPLUGIN"), QStringLiteral("gtk3"));
        m_process.setProcessEnvironment(environment);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(QStringLiteral("soffice"),
                        {QStringLiteral("--nologo"), QStringLiteral("--norestore"), QStringLiteral("--nodefault"),
                         QStringLiteral("-env:UserInstallation=file://") + m_profile.path(), QStringLiteral("--writer"),
                         documentPath});
        if (!m_process.waitForStarted(10000))
            return false;
        // Its first start lays out the profile: a minute and more on a loaded machine.
        return spinUntil(
            [this] {
                m_window = findVisibleWindow({QStringLiteral("--name"), QStringLiteral("doc.fodt - ")});
                return !m_window.isEmpty();
            },
            180000);
    }

    // Focused, and the cursor put in the document with a click, as a user starts typing: Writer shows
    // accessibility where the cursor is once it has moved there.
    bool focus() const
    {
        return xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), m_window})
            && xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), m_window, QStringLiteral("450"),
                        QStringLiteral("350"), QStringLiteral("click"), QStringLiteral("1")});
    }

    // Presses the trigger and waits for the correction to end; true when it succeeded. A document just
    // opened may not show its cursor to accessibility for a few seconds on a loaded machine: the key
    // is pressed again then, as a user would.
    bool correct(const AppUnderTest &app) const
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            const int ended = app.endedCorrections();
            if (!xdotool({QStringLiteral("key"), QStringLiteral("105")})
                || !spinUntil([&] { return app.endedCorrections() == ended + 1; }, 20000))
                return false;
            const QString outcome = app.lastOutcome();
            if (outcome != QLatin1String("correction_capture_unavailable focus_unavailable")) {
                if (outcome != QLatin1String("correction_succeeded"))
                    qWarning("Writer: %s", qPrintable(outcome));
                return outcome == QLatin1String("correction_succeeded");
            }
            QTest::qWait(2000);
        }
        return false;
    }

    // Whether the accessibility bus shows `text` selected where Writer has the keyboard's focus: what
    // Qorvel asks before it copies a selection. Writer tells it a while after it handled the keys on a
    // loaded machine, and a user sees the selection long before pressing the key.
    static bool showsSelected(const QString &text)
    {
        QProcess probe;
        probe.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral(QORVEL_FOCUSED_SELECTION_PATH), QStringLiteral("office")});
        if (!probe.waitForFinished(10000))
            return false;
        return QString::fromUtf8(probe.readAllStandardOutput()).split(u'\n').contains(text);
    }

private:
    QTemporaryDir m_profile;
    DesktopProgram m_program;
    QProcess &m_process = m_program.process();
    QString m_window;
};

} // namespace

class AppCorrectsInWriterTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    QString m_document;

private Q_SLOTS:
    void initTestCase()
    {
        for (const char *program : {"soffice", "xclip"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
                QSKIP("LibreOffice Writer or xclip is not installed (scripts/test installs them)");
        m_document = m_root.filePath(QStringLiteral("doc.fodt"));
        QFile file(m_document);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(document);
    }

    // Each correction changes only its words: a word selected in a font of its own, a bold word
    // selected, a table cell with nothing selected (Select All there selects the cell), then the whole
    // document with its list and a paragraph of bold, italics and a link. Every run of formatting and
    // every link stays, no paragraph is added; each correction is told as landed.
    void onlyTheWordsChange()
    {
        QTemporaryDir appRoot;
        AppUnderTest app(appRoot.path(), QStringLiteral("Qorvel"), QStringLiteral(QORVEL_PRODUCTION_BUNDLE_ID));
        QVERIFY(app.start(QStringLiteral(QORVEL_FAKE_PROVIDER_APP_PATH))); // turns accessibility on first
        Writer writer;
        QElapsedTimer started;
        started.start();
        QVERIFY(writer.start(m_document));
        qInfo("Writer shown after %lld ms", started.elapsed());
        QVERIFY(writer.focus());
        QJsonArray expected;
        QVERIFY(spinUntil([&] { return (expected = paragraphs()).size() == 7; }, 60000));

        struct Step {
            const char *what;
            QString text;
            int from;
            int to;
            QString selected;
            QString within;
        };
        const Step steps[] = {
            {"a word in its own font", QStringLiteral("teh word"), 0, 3, QStringLiteral("teh"), QStringLiteral("fonted teh")},
            {"a bold word", QStringLiteral("teh bold word"), 0, 3, QStringLiteral("teh"), QStringLiteral("A teh bold")},
            {"a table cell", QStringLiteral("cell teh one"), 2, 2, QString(), QStringLiteral("cell teh one")},
            {"the whole document", QStringLiteral("A fonted"), 0, 0, QString(), QString()},
        };
        for (const Step &step : steps) {
            QVERIFY2(select(step.text, step.from, step.to), step.what);
            if (!step.selected.isEmpty()) {
                QVERIFY2(spinUntil([&] { return Writer::showsSelected(step.selected); }, 30000), step.what);
            } else {
                // The cursor moved with a key, as a user's click moves it: Writer's Select All starts
                // afresh from the cell only after the keyboard or the mouse moved the cursor.
                QVERIFY(xdotool({QStringLiteral("key"), step.from == 0 ? QStringLiteral("Home") : QStringLiteral("End")}));
                QTest::qWait(500);
            }
            QVERIFY2(writer.correct(app), step.what);
            expected = corrected(expected, step.within);
            QJsonArray now;
            QVERIFY2(spinUntil([&] { return (now = paragraphs()) == expected; }, 10000),
                     qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(step.what),
                                                             QString::fromUtf8(QJsonDocument(now).toJson()))));
        }
        QVERIFY(app.stop());
    }
};

QTEST_MAIN(AppCorrectsInWriterTest)
#include "tst_app_corrects_in_writer.moc"
