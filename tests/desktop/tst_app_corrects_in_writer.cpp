// LibreOffice Writer as users run it (its GTK face, the desktop's accessibility on): the running
// application corrects selections and whole fields there, and only the words change; AutoCorrect does
// not touch them, each is one step to undo, the document's tracked changes stay, and a document that
// records changes is told as it is.
#include "AccessibleFocus.h"
#include "AppUnderTest.h"
#include "BusyMachine.h"
#include "ClipboardProbe.h"
#include "DesktopProgram.h"
#include "TargetApp.h"
#include "ToastMessage.h"
#include "capture/InPlaceCorrection.h"
#include "platform/Accessibility.h"
#include "platform/Workspace.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroTask>

using namespace qorvel;
using namespace qorvel::test;

namespace {

// A flat ODF text document of `content` (its styles and its body), with every namespace the
// documents here use.
QByteArray odf(const QByteArray &content)
{
    return QByteArrayLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:xlink="http://www.w3.org/1999/xlink"
 xmlns:dc="http://purl.org/dc/elements/1.1/"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
)") + content + QByteArrayLiteral("</office:document>\n");
}

// A word in a font of its own, a bold word, a bulleted list, a table, and a paragraph with bold,
// italics and a link. The correction provider fixes "teh".
const char formattedDocument[] = R"(<office:font-face-decls><style:font-face style:name="Noto Serif" svg:font-family="'Noto Serif'"/></office:font-face-decls>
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
</office:text></office:body>)";

// Two slips right after a full stop, where AutoCorrect would start a sentence with a capital.
const char sentencesDocument[] = R"(<office:body><office:text>
<text:p>It sat. teh dog ran. Then teh end.</text:p>
</office:text></office:body>)";

// A document that records changes from the moment it opens (Edit > Track Changes > Record); two slips in
// one paragraph, one in another.
const char recordingDocument[] = R"(<office:body><office:text>
<text:tracked-changes text:track-changes="true"/>
<text:p>It sat. teh dog ran by teh door.</text:p>
<text:p>Then teh end.</text:p>
</office:text></office:body>)";

// Tracked changes of another author, a deletion and an insertion, in a document that does not record.
const char reviewedDocument[] = R"(<office:body><office:text>
<text:tracked-changes text:track-changes="false">
 <text:changed-region xml:id="c1" text:id="c1"><text:deletion><office:change-info><dc:creator>A</dc:creator><dc:date>2024-01-01T00:00:00</dc:date></office:change-info></text:deletion></text:changed-region>
 <text:changed-region xml:id="c2" text:id="c2"><text:insertion><office:change-info><dc:creator>A</dc:creator><dc:date>2024-01-01T00:00:00</dc:date></office:change-info></text:insertion></text:changed-region>
</text:tracked-changes>
<text:p>The <text:change-start text:change-id="c1"/>old words gone<text:change-end text:change-id="c1"/><text:change-start text:change-id="c2"/>new<text:change-end text:change-id="c2"/> word and teh slip.</text:p>
<text:p>Other teh line.</text:p>
</office:text></office:body>)";

// A table opens the document, two cells wide; another one stands further down, and a last one whose
// last cell has one slip more than are corrected one by one (SLIPS).
const char tablesDocument[] = R"(<office:body><office:text>
<table:table table:name="Opening"><table:table-column table:number-columns-repeated="2"/><table:table-row><table:table-cell><text:p>first teh cell</text:p></table:table-cell><table:table-cell><text:p>second teh cell</text:p></table:table-cell></table:table-row></table:table>
<text:p>Between teh tables.</text:p>
<table:table table:name="Lower"><table:table-column table:number-columns-repeated="2"/><table:table-row><table:table-cell><text:p>lower teh one</text:p></table:table-cell><table:table-cell><text:p>lower teh two</text:p></table:table-cell></table:table-row></table:table>
<text:p>After teh tables.</text:p>
<table:table table:name="Long"><table:table-column table:number-columns-repeated="2"/><table:table-row><table:table-cell><text:p>many slips:</text:p></table:table-cell><table:table-cell><text:p>SLIPS</text:p></table:table-cell></table:table-row></table:table>
</office:text></office:body>)";

// A comment anchored between two slips of one paragraph; its own text has one too.
const char commentedDocument[] = R"(<office:body><office:text>
<text:p>I saw teh cat<office:annotation><dc:creator>A</dc:creator><dc:date>2024-01-01T00:00:00</dc:date><text:p>A note on teh cat</text:p></office:annotation> by teh door.</text:p>
</office:text></office:body>)";

// Writer's paragraphs as the accessibility bus shows them: `what` "dump" gives each one's text, runs of
// formatting and links; "tracked" its text with every tracked change accepted, with every one rejected,
// and its changes.
QJsonArray paragraphs(const QString &what = QStringLiteral("dump"))
{
    QProcess dump;
    dump.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(QORVEL_WRITER_FIELD_PATH), what});
    if (!dump.waitForFinished(30000))
        return {};
    return QJsonDocument::fromJson(dump.readAllStandardOutput()).array();
}

// The paragraphs' texts, one a line.
QString texts(const QJsonArray &paragraphs, const QString &key = QStringLiteral("text"))
{
    QStringList lines;
    for (const QJsonValue &paragraph : paragraphs)
        lines.append(paragraph.toObject().value(key).toString());
    return lines.join(u'\n');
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
    // In `profile` (none yet: a new one laid out), with no start centre, nothing restored.
    bool start(const QString &profile, const QString &documentPath)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SAL_USE_VCLPLUGIN"), QStringLiteral("gtk3"));
        m_process.setProcessEnvironment(environment);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(QStringLiteral("soffice"),
                        {QStringLiteral("--nologo"), QStringLiteral("--norestore"), QStringLiteral("--nodefault"),
                         QStringLiteral("-env:UserInstallation=file://") + profile, QStringLiteral("--writer"),
                         documentPath});
        if (!m_process.waitForStarted(10000))
            return false;
        // Its first start lays out the profile: a minute and more on a loaded machine.
        QElapsedTimer started;
        started.start();
        const QString title = QFileInfo(documentPath).fileName() + QStringLiteral(" - ");
        const bool shown = spinUntil(
            [&] {
                m_window = findVisibleWindow({QStringLiteral("--name"), title});
                return !m_window.isEmpty();
            },
            180000);
        qInfo("Writer shown after %lld ms", started.elapsed());
        return shown;
    }

    // Focused, and with `click` the cursor put in the document with a click, as a user starts typing:
    // Writer shows accessibility where the cursor is once it has moved there. Without it, Writer tells
    // the focus is on the document's window until the mouse places the cursor, however the keys move it.
    bool focus(bool click) const
    {
        return xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), m_window})
            && (!click || xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), m_window, QStringLiteral("450"),
                        QStringLiteral("350"), QStringLiteral("click"), QStringLiteral("1")}));
    }

    // Presses the trigger and waits for the correction to end; how it ended ("correction_succeeded",
    // or the event and its reason), empty when it did not. A document just opened may not show its
    // cursor to accessibility for a few seconds on a loaded machine: the key is pressed again then, as
    // a user would.
    QString correct(const AppUnderTest &app) const
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            const int ended = app.endedCorrections();
            if (!xdotool({QStringLiteral("key"), QStringLiteral("105")})
                || !spinUntil([&] { return app.endedCorrections() == ended + 1; }, 20000))
                return {};
            const QString outcome = app.lastOutcome();
            if (outcome != QLatin1String("correction_capture_unavailable focus_unavailable")) {
                if (outcome != QLatin1String("correction_succeeded"))
                    qWarning("Writer: %s", qPrintable(outcome));
                return outcome;
            }
            spinUntil([] { return accessibleFocus().has_value(); }, 10000);
        }
        return {};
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

    // The field where Writer has the focus, as the accessibility adapter reads it.
    static std::optional<AXFieldText> field()
    {
        const std::optional<AXElement> focused = accessibleFocus();
        return focused ? QCoro::waitFor(Accessibility::system().fieldText(*focused)) : std::nullopt;
    }

    // The caret's offset in the focused paragraph as the accessibility bus shows it (a table cell's
    // paragraph too); absent while none is shown.
    static std::optional<qint64> caret()
    {
        QProcess probe;
        probe.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral(QORVEL_FOCUSED_SELECTION_PATH), QStringLiteral("office"), QStringLiteral("caret")});
        if (!probe.waitForFinished(10000))
            return std::nullopt;
        bool ok = false;
        const qint64 offset = QString::fromUtf8(probe.readAllStandardOutput()).section(u'\n', 0, 0).toLongLong(&ok);
        return ok ? std::optional(offset) : std::nullopt;
    }

    // The paragraph that holds the cursor, and the cursor's offset there; absent while Writer shows none.
    static std::optional<std::pair<QString, qint64>> cursor()
    {
        QProcess probe;
        probe.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(QORVEL_WRITER_FIELD_PATH), QStringLiteral("caret")});
        if (!probe.waitForFinished(30000))
            return std::nullopt;
        const QJsonObject found = QJsonDocument::fromJson(probe.readAllStandardOutput()).object();
        if (found.isEmpty())
            return std::nullopt;
        return std::pair(found.value(QStringLiteral("text")).toString(), qint64(found.value(QStringLiteral("caret")).toInt()));
    }

    // Whether that field records its changes; absent when it cannot tell.
    static std::optional<bool> recordsChanges()
    {
        const std::optional<AXFieldText> read = field();
        return read ? read->recordsChanges : std::nullopt;
    }

private:
    DesktopProgram m_program;
    QProcess &m_process = m_program.process();
    QString m_window;
};

// The application, whose provider fixes "teh", and Writer beside it.
struct Run {
    QTemporaryDir root;
    AppUnderTest app{root.path(), QStringLiteral("Qorvel"), QStringLiteral(QORVEL_PRODUCTION_BUNDLE_ID)};
    Writer writer;
};

} // namespace

class AppCorrectsInWriterTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    // Writer's profile, laid out by the first test and used by the next ones.
    QTemporaryDir m_profile;

    // Starts the application (it turns accessibility on), then Writer on the document of `content`
    // saved as `name`, focused, with the cursor put in the document with a click unless `click` is false.
    bool open(Run &run, const QString &name, const QByteArray &content, bool click = true)
    {
        const QString path = m_root.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(odf(content)) < 0)
            return false;
        file.close();
        return run.app.start(QStringLiteral(QORVEL_FAKE_PROVIDER_APP_PATH)) && run.writer.start(m_profile.path(), path)
            && run.writer.focus(click);
    }

private Q_SLOTS:
    void initTestCase()
    {
        for (const char *program : {"soffice", "xclip"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
                QSKIP("LibreOffice Writer or xclip is not installed (scripts/test installs them)");
        QVERIFY(m_root.isValid() && m_profile.isValid());
    }

    // Each correction changes only its words: a word selected in a font of its own, a bold word
    // selected, a table cell with nothing selected (Select All there selects the cell), then the whole
    // document with its list and a paragraph of bold, italics and a link. Every run of formatting and
    // every link stays, no paragraph is added; each correction is told as landed.
    void onlyTheWordsChange()
    {
        Run run;
        QVERIFY(open(run, QStringLiteral("doc.fodt"), formattedDocument));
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
                const std::optional<qint64> before = Writer::caret();
                QVERIFY(xdotool({QStringLiteral("key"), step.from == 0 ? QStringLiteral("Home") : QStringLiteral("End")}));
                const auto moved = [&] {
                    const std::optional<qint64> now = Writer::caret();
                    return now && (step.from == 0 ? *now == 0 : now != before);
                };
                QVERIFY2(spinUntil(moved, 30000),
                         qPrintable(QStringLiteral("%1: the caret at %2, before the key at %3")
                                        .arg(QLatin1String(step.what), QString::number(Writer::caret().value_or(-1)),
                                             QString::number(before.value_or(-1)))));
            }
            QCOMPARE(run.writer.correct(run.app), QStringLiteral("correction_succeeded"));
            expected = corrected(expected, step.within);
            QJsonArray now;
            QVERIFY2(spinUntil([&] { return (now = paragraphs()) == expected; }, 10000),
                     qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(step.what),
                                                             QString::fromUtf8(QJsonDocument(now).toJson()))));
        }
        QVERIFY(run.app.stop());
    }

    // With the cursor at the end of a table cell and nothing selected, that cell is corrected and
    // nothing else, told as landed after one correction sent (a press before it that found no field
    // sent nothing), and the cursor is where it was: the last cell of a table that opens a document
    // just opened, reached with the keys alone (Ctrl+Home, Tab, End), and the last cell of a table
    // further down; one with too many slips to correct one by one is left as it was, told as not
    // pasted, the cursor still there (pasted over whole, a cell gets a paragraph more). On a quiet
    // machine and on one as loaded as CI's.
    void tableCellsAreCorrected_data()
    {
        QTest::addColumn<bool>("loaded");
        QTest::newRow("quiet") << false;
        QTest::newRow("beside stress-ng") << true;
    }
    void tableCellsAreCorrected()
    {
        QFETCH(bool, loaded);
        // The cell left as it was tells the same on a loaded machine: its cost is spared there.
        const qsizetype stepCount = loaded ? 2 : 3;
        Run run;
        const QString slips = QStringList(InPlaceCorrection::maximumChanges + 1, QStringLiteral("teh")).join(u' ');
        QVERIFY(open(run, QStringLiteral("tables.fodt"), QByteArray(tablesDocument).replace("SLIPS", slips.toUtf8()), false));
        QVERIFY(spinUntil([&] { return texts(paragraphs()).contains(QLatin1String("After teh tables.")); }, 60000));
        // It holds no tracked change, and is known not to: a whole cell pasted back loses none.
        std::optional<AXFieldText> read;
        QVERIFY2(spinUntil([&] { return (read = Writer::field()) && read->holdsTrackedChanges.has_value(); }, 30000),
                 "not told");
        QCOMPARE(read->holdsTrackedChanges, std::optional<bool>(false));
        BusyMachine load;
        if (loaded)
            QVERIFY(load.start());

        struct Step {
            const char *what;
            QString cell;
            // The keys that take the cursor there; none: it is put at the end of the cell's text, then End
            // pressed.
            QString keys;
            QString outcome = QStringLiteral("correction_succeeded");
        };
        const QList<Step> steps{
            {"a table opening the document", QStringLiteral("second teh cell"), QStringLiteral("ctrl+Home Tab End")},
            {"a table further down", QStringLiteral("lower teh two"), QString()},
            {"a cell with too many slips", slips, QString(), QStringLiteral("correction_failed formatting_not_kept")},
        };
        for (const Step &step : steps.first(stepCount)) {
            if (step.keys.isEmpty())
                QVERIFY2(select(step.cell, int(step.cell.size()), int(step.cell.size())), step.what);
            QStringList keys{QStringLiteral("key")};
            keys += step.keys.isEmpty() ? QStringList{QStringLiteral("End")} : step.keys.split(u' ');
            // Pressed again where Writer, busy beside stress-ng, did not take one of them: they lead to
            // the same place from anywhere.
            std::optional<std::pair<QString, qint64>> cursor;
            bool there = false;
            for (int attempt = 0; attempt < 3 && !there; ++attempt) {
                QVERIFY(xdotool(keys));
                there = spinUntil([&] { return (cursor = Writer::cursor()) == std::pair(step.cell, qint64(step.cell.size())); },
                                  10000);
            }
            QVERIFY2(there,
                     qPrintable(QStringLiteral("%1: the cursor in \"%2\" at %3")
                                    .arg(QLatin1String(step.what), cursor ? cursor->first : QString(),
                                         QString::number(cursor ? cursor->second : -1))));
            // The paragraphs on screen, where the cursor took the view.
            const bool fixes = step.outcome == QLatin1String("correction_succeeded");
            QJsonArray expected = paragraphs();
            if (fixes)
                expected = corrected(expected, step.cell);
            QCOMPARE(run.writer.correct(run.app), step.outcome);
            QJsonArray now;
            QVERIFY2(spinUntil([&] { return (now = paragraphs()) == expected; }, 10000),
                     qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(step.what), texts(now))));
            const QString fixed = fixes ? QString(step.cell).replace(QStringLiteral("teh"), QStringLiteral("the")) : step.cell;
            QVERIFY2(spinUntil([&] { return (cursor = Writer::cursor()) == std::pair(fixed, qint64(fixed.size())); }, 10000),
                     qPrintable(QStringLiteral("%1: the cursor after it in \"%2\" at %3")
                                    .arg(QLatin1String(step.what), cursor ? cursor->first : QString(),
                                         QString::number(cursor ? cursor->second : -1))));
        }
        QVERIFY(run.app.stop());
    }

    // A paragraph that holds a comment, its anchor between two slips: both are corrected where they
    // stand, each one step of Writer's undo, told as landed after one correction sent; the comment
    // stays where it was, its own text as it was.
    void commentedParagraphIsCorrected()
    {
        Run run;
        QVERIFY(open(run, QStringLiteral("commented.fodt"), commentedDocument));
        const QString anchor(QChar(0xFFFC));
        const QString original = QStringLiteral("I saw teh cat%1 by teh door.").arg(anchor);
        QJsonArray before;
        QVERIFY(spinUntil([&] { return texts(before = paragraphs()) == original; }, 60000));
        const QJsonValue comments = before.at(0).toObject().value(QStringLiteral("comments"));
        QCOMPARE(comments, QJsonValue(QJsonArray{QStringLiteral("A note on teh cat")}));

        QCOMPARE(run.writer.correct(run.app), QStringLiteral("correction_succeeded"));
        QJsonArray now;
        QVERIFY2(spinUntil([&] { return (now = paragraphs()) == corrected(before); }, 10000),
                 QJsonDocument(now).toJson(QJsonDocument::Compact).constData());
        QCOMPARE(now.at(0).toObject().value(QStringLiteral("comments")), comments);

        // Word by word: one Ctrl+Z takes back one change, the next one the other.
        const QStringList oneUndone{QStringLiteral("I saw teh cat%1 by the door.").arg(anchor),
                                    QStringLiteral("I saw the cat%1 by teh door.").arg(anchor)};
        QString text;
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+z")}));
        QVERIFY2(spinUntil([&] { return oneUndone.contains(text = texts(paragraphs())); }, 10000), qPrintable(text));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+z")}));
        QVERIFY2(spinUntil([&] { return (text = texts(paragraphs())) == original; }, 10000), qPrintable(text));
        QVERIFY(run.app.stop());
    }

    // With AutoCorrect on, as Writer starts: a slip right after a full stop is corrected to "the", not
    // "The" as a typed word followed by a space would be; and each change is one step of Writer's undo,
    // never a state the user did not write.
    void autoCorrectLeavesTheWordsAlone()
    {
        Run run;
        QVERIFY(open(run, QStringLiteral("sentences.fodt"), sentencesDocument));
        const QString original = QStringLiteral("It sat. teh dog ran. Then teh end.");
        QVERIFY(spinUntil([&] { return texts(paragraphs()) == original; }, 60000));

        QCOMPARE(run.writer.correct(run.app), QStringLiteral("correction_succeeded"));
        QString now;
        const QString fixed = QStringLiteral("It sat. the dog ran. Then the end.");
        QVERIFY2(spinUntil([&] { return (now = texts(paragraphs())) == fixed; }, 10000), qPrintable(now));

        // One Ctrl+Z takes back one change, whichever was made last; the next one the other.
        const QStringList oneUndone{QStringLiteral("It sat. teh dog ran. Then the end."),
                                    QStringLiteral("It sat. the dog ran. Then teh end.")};
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+z")}));
        QVERIFY2(spinUntil([&] { return oneUndone.contains(now = texts(paragraphs())); }, 10000), qPrintable(now));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+z")}));
        QVERIFY2(spinUntil([&] { return (now = texts(paragraphs())) == original; }, 10000), qPrintable(now));
        QVERIFY(run.app.stop());
    }

    // A document that records changes (Edit > Track Changes > Record) is known as one before anything
    // is sent, in the user's language or any other; and its correction either lands as Writer's own
    // tracked changes (accepting them all gives the corrected text, rejecting them all the original)
    // told as a success, or is refused before anything is sent, with a sentence that names the cause,
    // and the document untouched. Turned off through the menu, the document is known not to record any
    // more, though the menu bar the user sees tells it only once its menu is opened again.
    void recordedChangesAreTrackedOrRefused()
    {
        Run run;
        QVERIFY(open(run, QStringLiteral("recording.fodt"), recordingDocument));
        const QString original = QStringLiteral("It sat. teh dog ran by teh door.\nThen teh end.");
        QVERIFY(spinUntil([&] { return texts(paragraphs()) == original; }, 60000));
        std::optional<bool> recording;
        QVERIFY2(spinUntil([&] { return (recording = Writer::recordsChanges()) == true; }, 30000),
                 recording ? "told as not recording" : "not told");

        const QString outcome = run.writer.correct(run.app);
        QJsonArray tracked = paragraphs(QStringLiteral("tracked"));
        const auto shown = [&tracked] { return QJsonDocument(tracked).toJson(QJsonDocument::Compact); };
        if (outcome == QLatin1String("correction_succeeded")) {
            QVERIFY2(spinUntil([&] {
                         tracked = paragraphs(QStringLiteral("tracked"));
                         return texts(tracked, QStringLiteral("accepted"))
                                    == QLatin1String("It sat. the dog ran by the door.\nThen the end.")
                             && texts(tracked, QStringLiteral("rejected")) == original;
                     }, 10000),
                     shown().constData());
            for (const QJsonValue &paragraph : std::as_const(tracked))
                QVERIFY2(!paragraph.toObject().value(QStringLiteral("changes")).toArray().isEmpty(), shown().constData());
        } else {
            QVERIFY2(outcome.startsWith(QLatin1String("correction_capture_unavailable ")), qPrintable(outcome));
            QString sentence;
            spinUntil([&] { return !(sentence = toastMessage()).isEmpty(); }, 5000);
            QVERIFY2(sentence.contains(QRegularExpression(QStringLiteral("record|track"),
                                                          QRegularExpression::CaseInsensitiveOption)),
                     qPrintable(sentence));
            QCOMPARE(texts(tracked, QStringLiteral("accepted")), original);
            QVERIFY2(!shown().contains("insertion") && !shown().contains("deletion"), shown().constData());
        }

        QProcess record;
        record.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(QORVEL_WRITER_FIELD_PATH), QStringLiteral("record")});
        QVERIFY(record.waitForFinished(30000) && record.exitCode() == 0);
        QVERIFY2(spinUntil([&] { return (recording = Writer::recordsChanges()) == false; }, 30000),
                 recording ? "still told as recording" : "not told");
        QVERIFY(run.app.stop());
    }

    // A document that holds tracked changes (another author's, say), not recording: its copy leaves out
    // the text a change deleted, which its paragraphs still hold. The slips are corrected where they
    // stand, and every tracked change stays as it was, not pasted over as plain text.
    void trackedChangesStay()
    {
        Run run;
        QVERIFY(open(run, QStringLiteral("reviewed.fodt"), reviewedDocument));
        QJsonArray before;
        QVERIFY(spinUntil([&] { return texts(before = paragraphs(QStringLiteral("tracked")), QStringLiteral("accepted"))
                                    == QLatin1String("The new word and teh slip.\nOther teh line."); }, 60000));
        std::optional<AXFieldText> read;
        QVERIFY2(spinUntil([&] { return (read = Writer::field()) && read->recordsChanges == false; }, 30000),
                 read && read->recordsChanges ? "told as recording" : "not told");
        QCOMPARE(read->holdsTrackedChanges, true);

        QCOMPARE(run.writer.correct(run.app), QStringLiteral("correction_succeeded"));
        QJsonArray after;
        QVERIFY2(spinUntil([&] {
                     after = paragraphs(QStringLiteral("tracked"));
                     return texts(after, QStringLiteral("accepted")) == QLatin1String("The new word and the slip.\nOther the line.");
                 }, 10000),
                 qPrintable(QJsonDocument(after).toJson(QJsonDocument::Compact)));
        QCOMPARE(texts(after, QStringLiteral("rejected")), QStringLiteral("The old words gone word and the slip.\nOther the line."));
        QCOMPARE(after.at(0).toObject().value(QStringLiteral("changes")), before.at(0).toObject().value(QStringLiteral("changes")));
        QVERIFY(run.app.stop());
    }
};

QTEST_MAIN(AppCorrectsInWriterTest)
#include "tst_app_corrects_in_writer.moc"
