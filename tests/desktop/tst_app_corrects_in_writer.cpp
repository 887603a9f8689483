// LibreOffice Writer as users run it (its GTK face, the desktop's accessibility on): the running
// application corrects a word selected in plain text, then the whole document, whose bold and italic
// words stay bold and italic, with no paragraph added, and each correction is told as landed.
#include "AppUnderTest.h"
#include "ClipboardProbe.h"
#include "DesktopProgram.h"
#include "TargetApp.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace qorvel::test;

namespace {

// Three paragraphs: a bold word, an italic misspelt word, and a line whose misspelt word is selected
// first. The correction provider fixes "teh".
const char document[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" office:version="1.3"
 office:mimetype="application/vnd.oasis.opendocument.text">
<office:automatic-styles>
<style:style style:name="B" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>
<style:style style:name="I" style:family="text"><style:text-properties fo:font-style="italic"/></style:style>
</office:automatic-styles>
<office:body><office:text>
<text:p>teh first <text:span text:style-name="B">bold</text:span> word.</text:p>
<text:p>Second line with <text:span text:style-name="I">teh</text:span> end.</text:p>
<text:p>Leave teh here.</text:p>
</office:text></office:body></office:document>
)";

// What another program reads from the clipboard under `target`.
QByteArray clipboard(const QString &target)
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                          QStringLiteral("-o"), QStringLiteral("-t"), target});
    if (!xclip.waitForFinished(10000))
        return {};
    QByteArray bytes = xclip.readAllStandardOutput();
    while (bytes.endsWith('\0'))
        bytes.chop(1);
    return bytes;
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

    // The document as it copies: its plain text and its HTML.
    std::pair<QString, QString> copy() const
    {
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+c")});
        QTest::qWait(1000);
        return {QString::fromUtf8(clipboard(QStringLiteral("UTF8_STRING"))),
                QString::fromUtf8(clipboard(QStringLiteral("text/html")))};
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

    void formattingIsKept()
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

        // "teh" of the last paragraph, selected: corrected alone. Writer handles keys in its own time
        // on a loaded machine: the trigger waits until it copies the selection.
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+End"), QStringLiteral("Home"),
                         QStringLiteral("ctrl+Right"), QStringLiteral("shift+Right"), QStringLiteral("shift+Right"),
                         QStringLiteral("shift+Right"), QStringLiteral("ctrl+c")}));
        QVERIFY(spinUntil([] { return clipboard(QStringLiteral("UTF8_STRING")) == "teh"; }, 30000));
        QVERIFY(spinUntil([] { return Writer::showsSelected(QStringLiteral("teh")); }, 30000));
        QVERIFY(writer.correct(app));

        // Then the whole document, with nothing selected.
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+Home")}));
        QTest::qWait(500);
        QVERIFY(writer.correct(app));

        const auto [text, html] = writer.copy();
        // No paragraph added, none lost: the plain text ends where the document does.
        QCOMPARE(text, QStringLiteral("the first bold word.\nSecond line with the end.\nLeave the here."));
        QVERIFY2(html.contains(QLatin1String("<b>bold</b>")), qPrintable(html));
        QVERIFY2(html.contains(QLatin1String("<i>the</i>")), qPrintable(html));
        QVERIFY(app.stop());
    }
};

QTEST_MAIN(AppCorrectsInWriterTest)
#include "tst_app_corrects_in_writer.moc"
