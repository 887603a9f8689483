// Firefox as users start it, with the desktop's accessibility on: a contenteditable of paragraphs
// with a bold word and a link keeps them all when corrected whole, and so does a word selected in the
// second paragraph of another; each correction is told as landed.
#include "AppUnderTest.h"
#include "ClipboardProbe.h"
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
// the focus. The page's title reports both fields' HTML.
// (The link's slashes are character references: moc takes "//" in a raw string for a comment.)
const char page[] = R"(<!doctype html><html><head><meta charset="utf-8"></head><body>
<div id="whole" contenteditable="true"><p>teh first <b>bold</b> word and <a href="https:&#47;&#47;example.com/?a=1&amp;b=2">teh link</a>.</p><p>Second line with <i>teh</i> end.</p></div>
<div id="part" contenteditable="true"><p>Leave teh <b>bold</b> here.</p><p>Only teh word.</p></div>
<script>
const fields = ['whole', 'part'].map(id => document.getElementById(id));
const report = () => { document.title = JSON.stringify(Object.fromEntries(fields.map(f => [f.id, f.innerHTML]))); };
fields.forEach(f => f.addEventListener('input', report));
const part = document.getElementById('part');
part.addEventListener('focus', () => { setTimeout(() => {
  const text = part.children[1].firstChild; const range = document.createRange();
  range.setStart(text, 5); range.setEnd(text, 8);
  const selection = getSelection(); selection.removeAllRanges(); selection.addRange(range); }, 0); });
report();
</script></body></html>)";

class Firefox {
public:
    ~Firefox()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(10000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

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
                QProcess search;
                search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                         QStringLiteral("--class"), QStringLiteral("firefox")});
                if (!search.waitForFinished(5000))
                    return false;
                m_window = QString::fromUtf8(search.readAllStandardOutput()).split(u'\n').value(0).trimmed();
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

private:
    QTemporaryDir m_profile;
    QProcess m_process;
    QString m_window;
};

} // namespace

class AppCorrectsInFirefoxTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    QString m_page;

    std::optional<qint64> correct(const Firefox &firefox, const QString &field, const QString &expected)
    {
        QElapsedTimer timer;
        timer.start();
        if (!xdotool({QStringLiteral("key"), QStringLiteral("105")}))
            return std::nullopt;
        if (!spinUntil([&] { return firefox.field(field) == expected; }, 15000))
            return std::nullopt;
        return timer.elapsed();
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("firefox-esr")).isEmpty())
            QSKIP("firefox-esr is not installed (scripts/bootstrap installs it)");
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
        // Into the first field with the keyboard, as a user would: Firefox tells accessibility of a
        // focus it sees move, not of one a page's script set before the window had the focus.
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
        QTest::qWait(300);
        const QString whole = firefox.field(QStringLiteral("whole"));
        const QString part = firefox.field(QStringLiteral("part"));

        const QString wholeCorrected = QString(whole).replace(QStringLiteral("teh"), QStringLiteral("the"));
        const auto first = correct(firefox, QStringLiteral("whole"), wholeCorrected);
        QVERIFY2(first, qPrintable(QJsonDocument(firefox.fields()).toJson(QJsonDocument::Compact)));
        QVERIFY(spinUntil([&] { return app.endedCorrections() == 1; }, 10000));
        QCOMPARE(app.lastOutcome(), QStringLiteral("correction_succeeded"));

        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
        const QString partCorrected = QString(part).replace(QStringLiteral("Only teh"), QStringLiteral("Only the"));
        const auto selection = correct(firefox, QStringLiteral("part"), partCorrected);
        QVERIFY2(selection, qPrintable(QJsonDocument(firefox.fields()).toJson(QJsonDocument::Compact)));
        QVERIFY(spinUntil([&] { return app.endedCorrections() == 2; }, 10000));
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
