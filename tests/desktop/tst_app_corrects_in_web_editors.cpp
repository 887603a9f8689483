// The application as users run it, signed in on the local Qorvel service, in the rich-text editors web
// applications are built on (Quill, CKEditor 5, TinyMCE, Trix, ProseMirror), in Chromium and Firefox:
// each correction changes only the misspelt words in the editor's own model (formatting as the editors
// write it, lists, headings, paragraphs, a selected bold word, emoji and Cyrillic before the slips, a
// split word), no model on the way holds a word the user never wrote, success is told, the service
// charges once, and the user's clipboard comes back byte for byte.
#include "AppUnderTest.h"
#include "Browsers.h"
#include "ClipboardProbe.h"
#include "ForeignClipboard.h"
#include "LocalServiceApp.h"
#include "TargetApp.h"
#include "WebEditors.h"

#include "server/LocalQorvelService.h"
#include "server/corrections/Corrections.h"

#include <QJsonDocument>
#include <QStandardPaths>
#include <QTest>

#include <memory>

using namespace qorvel;
using namespace qorvel::test;

namespace {

const QString bundleID = QStringLiteral(QORVEL_PRODUCTION_BUNDLE_ID);
const QString email = QStringLiteral("ada@example.com");
const QString password = QStringLiteral("analytical engine");

const QString link = QStringLiteral(R"(<a href="https:&#47;&#47;example.com/?a=1&amp;b=2">teh link</a>)");

// A field of each case in each editor's own vocabulary: CKEditor 5 writes italics as <i> and its marker
// as a classed <mark>; Trix has no underline, code or mark, writes <del> for strike, <h1> for its only
// heading, and takes <div> for its blocks (it reads a <p> as a line break).
QString content(const QString &editor, const QString &id)
{
    const bool trix = editor == QLatin1String("trix");
    const QString open = trix ? QStringLiteral("<div>") : QStringLiteral("<p>");
    const QString close = trix ? QStringLiteral("</div>") : QStringLiteral("</p>");
    if (id == QLatin1String("formatted")) {
        if (editor == QLatin1String("quill"))
            return QStringLiteral("<p>I beleive <strong>teh</strong> cat, <em>teh</em> dog, <u>teh</u> bird, <s>teh</s> "
                                  "fish, <code>teh</code> code and ") + link + QStringLiteral(" sat.</p>");
        if (editor == QLatin1String("ckeditor"))
            return QStringLiteral("<p>I beleive <strong>teh</strong> cat, <i>teh</i> dog, <u>teh</u> bird, <s>teh</s> "
                                  "fish, <code>teh</code> code, <mark class=\"marker-yellow\">teh</mark> mark, "
                                  "<span class=\"mention\" data-mention=\"@Ada\">@Ada</span> and ")
                 + link + QStringLiteral(" sat.</p>");
        if (trix)
            return QStringLiteral("<div>I beleive <strong>teh</strong> cat, <em>teh</em> dog, <del>teh</del> fish and ")
                 + link + QStringLiteral(" sat.</div>");
        return QStringLiteral("<p>I beleive <strong>teh</strong> cat, <em>teh</em> dog, <u>teh</u> bird, <s>teh</s> "
                              "fish, <code>teh</code> code, <mark>teh</mark> mark and ")
             + link + QStringLiteral(" sat.</p>");
    }
    if (id == QLatin1String("structure"))
        return (trix ? QStringLiteral("<h1>Weekly teh report</h1>") : QStringLiteral("<h2>Weekly teh report</h2>"))
             + QStringLiteral("<ul><li>first teh item</li><li>second teh item</li></ul><ol><li>one teh</li></ol>")
             + open + QStringLiteral("I beleive teh cat.") + close + open + QStringLiteral("Second teh line.") + close;
    if (id == QLatin1String("selected"))
        return open + QStringLiteral("Leave <strong>teh</strong> here and teh there.") + close;
    return open + QStringLiteral("\U0001F600 Привет! I beleive teh cat sat infront of it.") + close;
}

struct Case {
    const char *id;
    QList<WordFix> fixes;
    // The word selected before the trigger (its first occurrence), else the whole field.
    const char *selected = nullptr;
};
const QList<Case> cases{
    {"formatted", {{QStringLiteral("teh"), QStringLiteral("the")}, {QStringLiteral("beleive"), QStringLiteral("believe")}}},
    {"structure", {{QStringLiteral("teh"), QStringLiteral("the")}, {QStringLiteral("beleive"), QStringLiteral("believe")}}},
    {"selected", {{QStringLiteral("teh"), QStringLiteral("the"), 0}}, "teh"},
    {"scripts",
     {{QStringLiteral("teh"), QStringLiteral("the")}, {QStringLiteral("beleive"), QStringLiteral("believe")},
      {QStringLiteral("infront"), QStringLiteral("in front")}}},
};
const QStringList editors{QStringLiteral("quill"), QStringLiteral("ckeditor"), QStringLiteral("tinymce"),
                          QStringLiteral("trix"), QStringLiteral("prosemirror")};

} // namespace

class AppCorrectsInWebEditorsTest : public QObject {
    Q_OBJECT

    // One service, one signed-in application and one user clipboard for every row.
    LocalServiceRun m_run;
    std::unique_ptr<TestBackendAccount> m_account;
    std::unique_ptr<AppUnderTest> m_app;
    ForeignClipboardOwner m_user;
    std::optional<ClipboardOffer> m_clipboard;
    // The browser of the rows now running, with its page; the next browser's rows start their own.
    EditorsInBrowser m_editors;

    // The trigger, as a user presses it. A loaded browser tells accessibility of a focus that moved a
    // moment late: a press that found no field there (nothing changed, nothing charged) is repeated, as
    // a user would. False when the correction did not end.
    bool trigger(const QString &before, double credits)
    {
        for (int press = 0; press < 3; ++press) {
            const int ended = m_app->endedCorrections();
            if (!xdotool({QStringLiteral("key"), QStringLiteral("105")})
                || !spinUntil([&] { return m_app->endedCorrections() > ended; }, 60000))
                return false;
            if (!m_app->lastOutcome().startsWith(QLatin1String("correction_capture_unavailable"))
                || m_editors.page->model() != before || m_run.service->availableCredits(email) != credits)
                return true;
            qWarning("pressed again after %s", qPrintable(m_app->lastOutcome()));
        }
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString missing = webEditorsMissing();
        if (!missing.isEmpty())
            QSKIP(qPrintable(missing));
        QVERIFY2(m_run.start(bundleID), qPrintable(m_run.error));
        m_account = std::make_unique<TestBackendAccount>(m_run.service->authUrl(), m_run.service->caCertificates(), bundleID);
        QCOMPARE(await(m_account->auth->signUp(email, password)), std::optional<bool>(false));
        QVERIFY(m_run.service->confirm(m_run.service->outbox().first().link));
        QCOMPARE(await(m_account->auth->signIn(email, password)), std::optional<bool>(true));
        // The "Fast" speed: a field under 1000 characters costs one known price.
        m_app = std::make_unique<AppUnderTest>(m_run.root.path(), QStringLiteral("QorvelVPS"), bundleID);
        QVERIFY(m_app->start(m_run.appPath, {{QStringLiteral("qorvelCloudModel"),
                                             AppUnderTest::typed(QStringLiteral("string"), QStringLiteral("fast"))}}));
        QVERIFY(m_user.startXclip("KNOWN caf\xc3\xa9"));
        m_clipboard = readClipboardOffer();
        QVERIFY(m_clipboard);
    }

    void cleanupTestCase()
    {
        m_editors.browser.reset();
        if (m_app)
            QVERIFY(m_app->stop());
    }

    void editorsChangeOnlyTheirWords_data()
    {
        QTest::addColumn<QString>("browser");
        QTest::addColumn<QString>("editor");
        QTest::addColumn<int>("row");
        for (const QString &browser : {QStringLiteral("chromium"), QStringLiteral("firefox")})
            for (const QString &editor : editors)
                for (int row = 0; row < cases.size(); ++row)
                    QTest::addRow("%s/%s/%s", qPrintable(browser), qPrintable(editor), cases[row].id)
                        << browser << editor << row;
    }
    void editorsChangeOnlyTheirWords()
    {
        QFETCH(QString, browser);
        QFETCH(QString, editor);
        QFETCH(int, row);
        const Case &field = cases[row];
        const QString program = browserProgram(browser);
        if (QStandardPaths::findExecutable(program).isEmpty())
            QSKIP(qPrintable(program + QStringLiteral(" is not installed (scripts/test installs it)")));
        QVERIFY2(m_editors.open(browser, editor), qPrintable(browser + QStringLiteral(" did not open the editors' page")));
        const QString selected = field.selected ? QString::fromLatin1(field.selected) : QString();
        QVERIFY2(m_editors.page->load(editor, content(editor, QString::fromLatin1(field.id)), selected),
                 qPrintable(QJsonDocument(m_editors.page->report()).toJson(QJsonDocument::Compact)));
        const QString before = m_editors.page->model();
        const QString expected = expectedModel(before, field.fixes);
        QVERIFY(expected != before);
        const double credits = m_run.service->availableCredits(email);
        const double price = double(server::Corrections::priceMicroCredits(QStringLiteral("fast"), 1)) / 1e6;

        // Everything that went wrong is told at once.
        QVERIFY2(trigger(before, credits), qPrintable(QStringLiteral("the correction did not end; the model reads ") + m_editors.page->model()));
        QStringList problems;
        if (!spinUntil([&] { return m_editors.page->model() == expected; }, 5000))
            problems << QStringLiteral("model:\n    %1\n  expected:\n    %2").arg(m_editors.page->model(), expected);
        if (m_app->lastOutcome() != QLatin1String("correction_succeeded"))
            problems << QStringLiteral("outcome: ") + m_app->lastOutcome();
        const QStringList strange = strangeWords(m_editors.page->states(), before, expected);
        if (!strange.isEmpty())
            problems << QStringLiteral("words the user never wrote in the model on the way: ") + strange.join(QLatin1Char(' '));
        const auto clipboard = waitForOfferAgain(*m_clipboard);
        if (clipboard != m_clipboard)
            problems << QStringLiteral("clipboard: ")
                            + QString::fromUtf8(clipboard ? clipboard->describe() : QByteArray("unreadable"));
        // Charged after the reply reached the application: by now, and only once.
        const double charged = m_run.service->availableCredits(email) - credits;
        if (!qFuzzyCompare(1 + charged, 1 - price))
            problems << QStringLiteral("charged %1 credits, where one correction costs %2").arg(-charged).arg(price);
        QVERIFY2(problems.isEmpty(), qPrintable(QLatin1Char('\n') + problems.join(QLatin1Char('\n'))));
    }

    // Ctrl+Z in the editor after a correction of three words takes back whole changes, each press some
    // of them, until the field is as it was; how many presses that takes in each is printed.
    void undoTakesBackWholeChanges_data()
    {
        QTest::addColumn<QString>("browser");
        QTest::addColumn<QString>("editor");
        // And a page's own editable area, with no editor of its own.
        for (const QString &browser : {QStringLiteral("chromium"), QStringLiteral("firefox")})
            for (const QString &editor : editors + QStringList{QStringLiteral("plain")})
                QTest::addRow("%s/%s", qPrintable(browser), qPrintable(editor)) << browser << editor;
    }
    void undoTakesBackWholeChanges()
    {
        QFETCH(QString, browser);
        QFETCH(QString, editor);
        const QString program = browserProgram(browser);
        if (QStandardPaths::findExecutable(program).isEmpty())
            QSKIP(qPrintable(program + QStringLiteral(" is not installed (scripts/test installs it)")));
        QVERIFY2(m_editors.open(browser, editor), qPrintable(browser + QStringLiteral(" did not open the editors' page")));
        const bool trix = editor == QLatin1String("trix");
        const QString html = (trix ? QStringLiteral("<div>") : QStringLiteral("<p>")) + QStringLiteral("Undo: I beleive teh cat sat tommorow.")
                           + (trix ? QStringLiteral("</div>") : QStringLiteral("</p>"));
        QVERIFY2(m_editors.page->load(editor, html), qPrintable(QJsonDocument(m_editors.page->report()).toJson(QJsonDocument::Compact)));
        const QString before = m_editors.page->model();
        const QString expected = expectedModel(before, {{QStringLiteral("beleive"), QStringLiteral("believe")},
                                                        {QStringLiteral("teh"), QStringLiteral("the")},
                                                        {QStringLiteral("tommorow"), QStringLiteral("tomorrow")}});
        QVERIFY(trigger(before, m_run.service->availableCredits(email)));
        QVERIFY2(spinUntil([&] { return m_editors.page->model() == expected; }, 5000), qPrintable(m_editors.page->model()));
        QString now = expected;
        int presses = 0;
        // A press that changes nothing more ends the count.
        for (bool changed = true; now != before && changed && presses < 10;) {
            QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+z")}));
            ++presses;
            changed = spinUntil([&] { return m_editors.page->model() != now; }, 3000);
            now = m_editors.page->model();
        }
        qInfo("%s in %s: the correction taken back in %d presses of Ctrl+Z", qPrintable(editor), qPrintable(browser), presses);
        QVERIFY2(now == before, qPrintable(QStringLiteral("after %1 presses: %2").arg(presses).arg(now)));
        const QStringList strange = strangeWords(m_editors.page->states(), before, expected);
        // Chromium's own editing is typed into: a change of several characters is half made for a moment.
        if (!strange.isEmpty() && browser == QLatin1String("chromium") && editor == QLatin1String("plain"))
            QEXPECT_FAIL("", "a change typed into Chromium's own editing is half made for a moment", Continue);
        QVERIFY2(strange.isEmpty(), qPrintable(QStringLiteral("words never written on the way: ") + strange.join(u' ')));
    }
};

QTEST_MAIN(AppCorrectsInWebEditorsTest)
#include "tst_app_corrects_in_web_editors.moc"
