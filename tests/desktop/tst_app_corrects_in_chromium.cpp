// Chromium as users start it (no accessibility switch on its command line), with the desktop's
// accessibility turned on as onboarding leaves it: the running application corrects a textarea, an
// input and a contenteditable as whole fields and a selected word (one right past emoji too), and the
// time from the trigger to the paste is printed. A Chromium started before accessibility was on is refused with the real cause.
#include "AppUnderTest.h"
#include "Browsers.h"
#include "ClipboardManager.h"
#include "ClipboardProbe.h"
#include "ForeignClipboard.h"
#include "PageServer.h"
#include "RichFieldCases.h"
#include "TargetApp.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using namespace qorvel::test;

namespace {

// Every field reports its value in the page's title, where the window's name shows it.
const char page[] = R"(<!doctype html><html><body>
<textarea id="area" autofocus>teh cat sat</textarea>
<input id="line" value="teh dog ran">
<div id="rich" contenteditable="true">teh bird sang</div>
<textarea id="word">see teh end</textarea>
<textarea id="past">&#x1F600; see &#x1F469;&#x200D;&#x1F4BB; teh end</textarea>
<script>
const fields = ['area', 'line', 'rich', 'word', 'past'].map(id => document.getElementById(id));
const report = () => { document.title = JSON.stringify(Object.fromEntries(fields.map(
  f => [f.id, f.value !== undefined ? f.value : f.innerText]))); };
fields.forEach(f => f.addEventListener('input', report));
document.getElementById('word').addEventListener('focus', e => e.target.setSelectionRange(4, 7));
// "teh" right past a face and a joined pair (UTF-16 offsets).
document.getElementById('past').addEventListener('focus', e => e.target.setSelectionRange(13, 16));
report();
</script></body></html>)";

// The page's fields as its title shows them.
QJsonObject fields(const Chromium &chromium)
{
    QString title = chromium.title();
    title.truncate(title.lastIndexOf(QLatin1String(" - Chromium")));
    return QJsonDocument::fromJson(title.toUtf8()).object();
}
QString fieldValue(const Chromium &chromium, const QString &name) { return fields(chromium).value(name).toString(); }

// Opens the page of fields at `pagePath`, ready once its first field is reported.
bool startOnPage(Chromium &chromium, const QString &pagePath)
{
    return chromium.start(pagePath, [&chromium] { return fields(chromium).contains(QStringLiteral("area")); });
}

} // namespace

class AppCorrectsInChromiumTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    QString m_page;
    // The application and Chromium on the page of rich fields, for all of that table's rows.
    struct Rich {
        QTemporaryDir root;
        AppUnderTest app{root.path(), QStringLiteral("Qorvel"), QStringLiteral(QORVEL_PRODUCTION_BUNDLE_ID)};
        PageServer server{RichFieldCases::page()};
        Chromium chromium;
        QJsonObject before;
    };
    std::unique_ptr<Rich> m_rich;

    // Presses the trigger and waits for `field` to read `expected`; the milliseconds it took.
    std::optional<qint64> correct(const Chromium &chromium, const QString &field, const QString &expected)
    {
        QElapsedTimer timer;
        timer.start();
        if (!xdotool({QStringLiteral("key"), QStringLiteral("105")}))
            return std::nullopt;
        if (!spinUntil([&] { return fieldValue(chromium, field) == expected; }, 15000))
            return std::nullopt;
        return timer.elapsed();
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty())
            QSKIP("chromium is not installed (scripts/test installs it)");
        m_page = m_root.filePath(QStringLiteral("page.html"));
        QFile file(m_page);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(page);
    }

    // Beside a clipboard manager that keeps PRIMARY and CLIPBOARD in step (it copies every selection,
    // ours included, onto the clipboard), a rich field is corrected whole and as a selection, and the
    // user's own rich clipboard comes back as it was.
    void richFieldBesideASyncingManagerKeepsTheUserClipboard_data()
    {
        QTest::addColumn<QString>("manager");
        QTest::newRow("copyq") << QStringLiteral("copyq");
    }
    void richFieldBesideASyncingManagerKeepsTheUserClipboard()
    {
        QFETCH(QString, manager);
        ClipboardManager running;
        QVERIFY(running.start(manager, true));
        QTemporaryDir folder;
        ForeignClipboardOwner user;
        QVERIFY(user.startRich(folder.path()));
        const auto before = settledClipboardOffer(1500);
        QVERIFY(before && !before->bytes.isEmpty());

        Rich rich;
        QVERIFY(rich.app.start(QStringLiteral(QORVEL_FAKE_PROVIDER_APP_PATH)));
        QVERIFY(rich.server.listen());
        QVERIFY(rich.chromium.start(rich.server.url(),
                                    [&rich] { return rich.server.reported().contains(QStringLiteral("focus")); }));
        QVERIFY(rich.chromium.focus());
        rich.before = rich.server.reported();
        for (const QString &id : {QStringLiteral("mixed"), QStringLiteral("bold")}) {
            QVERIFY(RichFieldCases::tabInto(rich.server, id));
            const QString expected = RichFieldCases::corrected(id, RichFieldCases::looks(rich.before, id));
            const QString failed = RichFieldCases::correct(rich.app, rich.server, id, expected);
            QVERIFY2(failed.isEmpty(), qPrintable(id + QStringLiteral(": ") + failed));
            const auto after = waitForOfferAgain(*before, 15000, 1500, true);
            QVERIFY(after);
            QVERIFY2(after->contentOnly() == before->contentOnly(),
                     QByteArray("before:\n" + before->describe() + "\nafter:\n" + after->describe()).constData());
        }
        QVERIFY(rich.app.stop());
    }

    // The table's application and browser go with its last row, or a failed one (the next row starts
    // them afresh): no other test shares the trigger key with them.
    void cleanup()
    {
        if (m_rich && (QTest::currentTestFailed() || RichFieldCases::isLast(QTest::currentDataTag()))) {
            m_rich->app.stop();
            m_rich.reset();
        }
    }

    // Rich fields keep everything but their misspelt words: lists, a heading, a selection across
    // paragraphs, a word selected in bold or in a link, a styled span, an image, forty paragraphs; each
    // correction told as landed.
    void richFieldsChangeOnlyTheirWords_data()
    {
        QTest::addColumn<QString>("id");
        for (const auto &field : RichFieldCases::cases)
            QTest::newRow(field.id) << QString::fromLatin1(field.id);
    }
    void richFieldsChangeOnlyTheirWords()
    {
        QFETCH(QString, id);
        if (!m_rich) {
            m_rich = std::make_unique<Rich>();
            QVERIFY(m_rich->app.start(QStringLiteral(QORVEL_FAKE_PROVIDER_APP_PATH)));
            QVERIFY(m_rich->server.listen());
            QVERIFY(m_rich->chromium.start(m_rich->server.url(), [this] {
                return m_rich->server.reported().contains(QStringLiteral("focus"));
            }));
            QVERIFY(m_rich->chromium.focus());
            m_rich->before = m_rich->server.reported();
        }
        QVERIFY(RichFieldCases::tabInto(m_rich->server, id));
        const QString expected = RichFieldCases::corrected(id, RichFieldCases::looks(m_rich->before, id));
        const QString failed = RichFieldCases::correct(m_rich->app, m_rich->server, id, expected);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }

    void wholeFieldsAndASelectionAreCorrected()
    {
        QTemporaryDir appRoot;
        AppUnderTest app(appRoot.path(), QStringLiteral("Qorvel"), QStringLiteral(QORVEL_PRODUCTION_BUNDLE_ID));
        QVERIFY(app.start(QStringLiteral(QORVEL_FAKE_PROVIDER_APP_PATH))); // turns accessibility on first
        Chromium chromium;
        QVERIFY(startOnPage(chromium, m_page));
        QVERIFY(chromium.focus());

        const auto first = correct(chromium, QStringLiteral("area"), QStringLiteral("the cat sat"));
        QVERIFY2(first, qPrintable(QJsonDocument(fields(chromium)).toJson(QJsonDocument::Compact)));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
        const auto second = correct(chromium, QStringLiteral("line"), QStringLiteral("the dog ran"));
        QVERIFY2(second, qPrintable(QJsonDocument(fields(chromium)).toJson(QJsonDocument::Compact)));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
        const auto third = correct(chromium, QStringLiteral("rich"), QStringLiteral("the bird sang"));
        QVERIFY2(third, qPrintable(QJsonDocument(fields(chromium)).toJson(QJsonDocument::Compact)));
        // The last field selects "teh" when it gets the focus: only that word is replaced.
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
        const auto selection = correct(chromium, QStringLiteral("word"), QStringLiteral("see the end"));
        QVERIFY2(selection, qPrintable(QJsonDocument(fields(chromium)).toJson(QJsonDocument::Compact)));
        QCOMPARE(app.lastEnd(), QStringLiteral("correction_succeeded"));
        // So is a word selected right past emoji, whose selection Chromium reports in other units.
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
        const QString past = QStringLiteral("\U0001F600 see \U0001F469\u200D\U0001F4BB the end");
        QVERIFY2(correct(chromium, QStringLiteral("past"), past), qPrintable(QJsonDocument(fields(chromium)).toJson(QJsonDocument::Compact)));
        QVERIFY2(spinUntil([&] { return app.lastEnd() == QLatin1String("correction_succeeded") && app.endedCorrections() == 5; }, 15000),
                 qPrintable(app.lastOutcome()));
        qInfo("Chromium, trigger to paste: textarea (first press) %lld ms, input %lld ms, contenteditable %lld ms, "
              "selection %lld ms",
              *first, *second, *third, *selection);
        // Each field was corrected once, the others left as they were.
        QCOMPARE(fields(chromium), (QJsonObject{{QStringLiteral("area"), QStringLiteral("the cat sat")},
                                                 {QStringLiteral("line"), QStringLiteral("the dog ran")},
                                                 {QStringLiteral("rich"), QStringLiteral("the bird sang")},
                                                 {QStringLiteral("word"), QStringLiteral("see the end")},
                                                 {QStringLiteral("past"), past}}));
        QVERIFY(app.stop());
    }

    // Chromium reads the desktop's accessibility switch once, when it starts: one started while the
    // switch was off never shows its pages. The whole field is refused with that cause, at once; a
    // selection is still corrected.
    void chromiumStartedBeforeAccessibilityNamesTheCause()
    {
        QVERIFY(setAccessibilitySwitch(false));
        Chromium chromium;
        QVERIFY(startOnPage(chromium, m_page));
        QTemporaryDir appRoot;
        AppUnderTest app(appRoot.path(), QStringLiteral("Qorvel"), QStringLiteral(QORVEL_PRODUCTION_BUNDLE_ID));
        QVERIFY(app.start(QStringLiteral(QORVEL_FAKE_PROVIDER_APP_PATH)));
        QVERIFY(chromium.focus());
        QElapsedTimer timer;
        timer.start();
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("105")}));
        const QString log = app.diagnosticsLog();
        QVERIFY(spinUntil([&] { return lastRecord(log, QStringLiteral("correction_capture_unavailable")).has_value(); },
                          15000));
        qInfo("refused after %lld ms", timer.elapsed());
        QCOMPARE(lastRecord(log, QStringLiteral("correction_capture_unavailable"))->value(QStringLiteral("reason")).toString(),
                 QStringLiteral("accessibility_restart_required"));
        QCOMPARE(fieldValue(chromium, QStringLiteral("area")), QStringLiteral("teh cat sat"));

        // A selection needs no accessibility: it is still corrected.
        for (int field = 0; field < 3; ++field)
            QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
        QVERIFY(correct(chromium, QStringLiteral("word"), QStringLiteral("see the end")));
        QVERIFY(app.stop());
    }
};

QTEST_MAIN(AppCorrectsInChromiumTest)
#include "tst_app_corrects_in_chromium.moc"
