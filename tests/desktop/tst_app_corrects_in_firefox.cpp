// Firefox as users start it, with the desktop's accessibility on: a contenteditable of paragraphs
// with a bold word and a link keeps them all when corrected whole, and so does a word selected in the
// second paragraph of another; each correction is told as landed.
#include "AppUnderTest.h"
#include "ClipboardProbe.h"
#include "DesktopProgram.h"
#include "TargetApp.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace qorvel::test;

namespace {

// The first field is corrected whole; the second selects "teh" in its second paragraph when it gets
// the focus. The page's title reports both fields' HTML and which one has the focus.
// (The link's slashes are character references: moc takes "//" in a raw string for a comment.)
const char page[] = R"(<!doctype html><html><head><meta charset="utf-8"></head><body>
<div id="whole" contenteditable="true"><p>teh first <b>bold</b> word and <a href="https:&#47;&#47;example.com/?a=1&amp;b=2">teh link</a>.</p><p>Second line with <i>teh</i> end.</p></div>
<div id="part" contenteditable="true"><p>Leave teh <b>bold</b> here.</p><p>Only teh word.</p></div>
<script>
const fields = ['whole', 'part'].map(id => document.getElementById(id));
const report = () => { document.title = JSON.stringify(Object.assign(
  Object.fromEntries(fields.map(f => [f.id, f.innerHTML])), {focus: document.activeElement.id})); };
fields.forEach(f => { f.addEventListener('input', report); f.addEventListener('focus', report); });
const part = document.getElementById('part');
part.addEventListener('focus', () => { setTimeout(() => {
  const text = part.children[1].firstChild; const range = document.createRange();
  range.setStart(text, 5); range.setEnd(text, 8);
  const selection = getSelection(); selection.removeAllRanges(); selection.addRange(range); }, 0); });
report();
</script></body></html>)";

class Firefox {
public:
    // A profile of its own, no other instance.
    bool start(const QString &pagePath)
    {
        if (!m_profile.isValid())
            return false;
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(QStringLiteral("firefox-esr"),
                        {QStringLiteral("--no-remote"), QStringLiteral("--new-instance"), QStringLiteral("-profile"),
                         m_profile.path(), QStringLiteral("--window-size"), QStringLiteral("900,700"), pagePath});
        if (!m_process.waitForStarted(10000))
            return false;
        return spinUntil(
            [this] {
                m_window = findVisibleWindow({QStringLiteral("--class"), QStringLiteral("firefox")});
                return !m_window.isEmpty() && fields().contains(QStringLiteral("whole"));
            },
            90000);
    }

    QJsonObject fields() const
    {
        QProcess name;
        name.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), m_window});
        if (!name.waitForFinished(5000))
            return {};
        QString title = QString::fromUtf8(name.readAllStandardOutput()).trimmed();
        title.truncate(title.lastIndexOf(QStringLiteral(" \u2014 ")));
        return QJsonDocument::fromJson(title.toUtf8()).object();
    }
    QString field(const QString &name) const { return fields().value(name).toString(); }

    bool focus() const { return xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), m_window}); }

    // Tabs into `field` with the keyboard, as a user would: Firefox tells accessibility of a focus it
    // sees move, not of one a page's script set before the window had the focus. A loaded Firefox
    // may take the first Tab to its toolbar.
    bool tabInto(const QString &field) const
    {
        for (int tab = 0; tab < 8; ++tab) {
            if (!xdotool({QStringLiteral("key"), QStringLiteral("Tab")}))
                return false;
            if (spinUntil([&] { return fields().value(QStringLiteral("focus")).toString() == field; }, 3000)) {
                QTest::qWait(500); // its accessibility hears of it a moment later
                return true;
            }
        }
        return false;
    }

private:
    QTemporaryDir m_profile;
    DesktopProgram m_program;
    QProcess &m_process = m_program.process();
    QString m_window;
};

} // namespace

class AppCorrectsInFirefoxTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    QString m_page;

    // Presses the trigger and waits for `field` to read `expected` and the correction to end; the
    // milliseconds to the paste. A loaded Firefox tells accessibility of a focus that moved a moment
    // late: a press that found no field there is repeated, as a user would.
    std::optional<qint64> correct(const AppUnderTest &app, const Firefox &firefox, const QString &field,
                                  const QString &expected)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const int ended = app.endedCorrections();
            QElapsedTimer timer;
            timer.start();
            if (!xdotool({QStringLiteral("key"), QStringLiteral("105")}))
                return std::nullopt;
            if (spinUntil([&] { return firefox.field(field) == expected; }, 15000)) {
                const qint64 elapsed = timer.elapsed();
                // Then the correction's end, once the paste was judged.
                if (!spinUntil([&] { return app.endedCorrections() == ended + 1; }, 10000))
                    return std::nullopt;
                return elapsed;
            }
            if (app.endedCorrections() != ended + 1
                || app.lastOutcome() != QLatin1String("correction_capture_unavailable full_field_refused"))
                return std::nullopt;
            QTest::qWait(1000);
        }
        return std::nullopt;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("firefox-esr")).isEmpty())
            QSKIP("firefox-esr is not installed (scripts/test installs it)");
        m_page = m_root.filePath(QStringLiteral("rich.html"));
        QFile file(m_page);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(page);
    }

    void richParagraphsKeepTheirFormatting()
    {
        QTemporaryDir appRoot;
        AppUnderTest app(appRoot.path(), QStringLiteral("Qorvel"), QStringLiteral(QORVEL_PRODUCTION_BUNDLE_ID));
        QVERIFY(app.start(QStringLiteral(QORVEL_FAKE_PROVIDER_APP_PATH))); // turns accessibility on first
        Firefox firefox;
        QVERIFY(firefox.start(m_page));
        QVERIFY(firefox.focus());
        QVERIFY(firefox.tabInto(QStringLiteral("whole")));
        const QString whole = firefox.field(QStringLiteral("whole"));
        const QString part = firefox.field(QStringLiteral("part"));

        const QString wholeCorrected = QString(whole).replace(QStringLiteral("teh"), QStringLiteral("the"));
        const auto first = correct(app, firefox, QStringLiteral("whole"), wholeCorrected);
        QVERIFY2(first, qPrintable(QJsonDocument(firefox.fields()).toJson(QJsonDocument::Compact)));
        QCOMPARE(app.lastOutcome(), QStringLiteral("correction_succeeded"));

        QVERIFY(firefox.tabInto(QStringLiteral("part")));
        const QString partCorrected = QString(part).replace(QStringLiteral("Only teh"), QStringLiteral("Only the"));
        const auto selection = correct(app, firefox, QStringLiteral("part"), partCorrected);
        QVERIFY2(selection, qPrintable(QJsonDocument(firefox.fields()).toJson(QJsonDocument::Compact)));
        QCOMPARE(app.lastOutcome(), QStringLiteral("correction_succeeded"));
        qInfo("Firefox, trigger to paste: rich whole field %lld ms, word of its second paragraph %lld ms", *first,
              *selection);
        QTest::qWait(500);
        QCOMPARE(firefox.field(QStringLiteral("whole")), wholeCorrected);
        QCOMPARE(firefox.field(QStringLiteral("part")), partCorrected);
        QVERIFY(app.stop());
    }
};

QTEST_MAIN(AppCorrectsInFirefoxTest)
#include "tst_app_corrects_in_firefox.moc"
