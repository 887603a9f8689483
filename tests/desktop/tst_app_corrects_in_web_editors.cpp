// The application as users run it, signed in on the local Qorvel service, in the rich-text editors web
// applications are built on (Quill, CKEditor 5, TinyMCE, Trix, ProseMirror, Lexical, Slate) and in a
// page's own mail composer, in Chromium and Firefox: each correction changes only the misspelt words in
// the editor's own model (formatting as the editors write it, lists, headings, paragraphs, a mail's lines,
// signature and quoted reply, a selected bold word, emoji and Cyrillic before the slips, a split word), no
// model on the way holds a word the user never wrote (nor any state the composer's input listener was
// called with, nor any draft it saved), success is told, the service charges once, and the user's
// clipboard comes back byte for byte.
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

// The mail composer's fields, as web mail writes them: a <div> a line, <div><br></div> a blank one,
// <b>/<i>/<u>, a signature after "-- " and a quoted reply.
QString mail(const QString &id)
{
    if (id == QLatin1String("formatted"))
        return QStringLiteral("<div>Hi,</div><div>I beleive <b>teh</b> cat, <i>teh</i> dog, <u>teh</u> bird and ") + link
             + QStringLiteral(" sat.</div>");
    // Slips in a line, right before a bold word and in the quote.
    if (id == QLatin1String("structure"))
        return QStringLiteral("<div>Hi Ada,</div><div><br></div><div>I beleive teh <b>final</b> numbers are in.</div>"
                              "<div><br></div><div>-- </div><div>Grace<br>Analyst</div><div><br></div>"
                              "<div>On Monday, Ada wrote:</div><blockquote><div>Did you recieve teh draft?</div>"
                              "<div><br></div><div>Ada</div></blockquote>");
    if (id == QLatin1String("selected"))
        return QStringLiteral("<div>Leave <b>teh</b> here and teh there.</div>");
    return QStringLiteral("<div>\U0001F600 Привет! I beleive teh cat sat infront of it.</div>");
}

// A field of each case in each editor's own vocabulary: CKEditor 5 writes italics as <i> and its marker
// as a classed <mark>; Trix has no underline, code or mark, writes <del> for strike, <h1> for its only
// heading, and takes <div> for its blocks (it reads a <p> as a line break); Slate as set up here has no
// mark; the mail composer writes as web mail does.
QString content(const QString &editor, const QString &id)
{
    // A space before an inline element beside a change, a word capitalised and split among other changes,
    // a bold word changed inside.
    if (id == QLatin1String("details")) {
        const bool mail = editor == QLatin1String("webmail");
        return (mail ? QStringLiteral("<div>") : QStringLiteral("<p>"))
             + QStringLiteral("We were so hapy. infront of the house teh <em>dog</em> sat, I <b>beleive</b> it.")
             + (mail ? QStringLiteral("</div>") : QStringLiteral("</p>"));
    }
    if (editor == QLatin1String("webmail"))
        return mail(id);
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
        if (editor == QLatin1String("slate"))
            return QStringLiteral("<p>I beleive <strong>teh</strong> cat, <em>teh</em> dog, <u>teh</u> bird, <s>teh</s> "
                                  "fish, <code>teh</code> code and ") + link + QStringLiteral(" sat.</p>");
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
    {"structure",
     {{QStringLiteral("teh"), QStringLiteral("the")}, {QStringLiteral("beleive"), QStringLiteral("believe")},
      {QStringLiteral("recieve"), QStringLiteral("receive")}}},
    {"selected", {{QStringLiteral("teh"), QStringLiteral("the"), 0}}, "teh"},
    {"scripts",
     {{QStringLiteral("teh"), QStringLiteral("the")}, {QStringLiteral("beleive"), QStringLiteral("believe")},
      {QStringLiteral("infront"), QStringLiteral("in front")}}},
    {"details",
     {{QStringLiteral("hapy"), QStringLiteral("happy")}, {QStringLiteral("infront"), QStringLiteral("In front")},
      {QStringLiteral("teh"), QStringLiteral("the")}, {QStringLiteral("beleive"), QStringLiteral("believe")}}},
};
// The editors the details case runs in: the browser's own editing, and one editor of each kind.
const QStringList detailsEditors{QStringLiteral("webmail"), QStringLiteral("prosemirror"), QStringLiteral("tinymce")};
const QStringList editors{QStringLiteral("quill"), QStringLiteral("ckeditor"), QStringLiteral("tinymce"),
                          QStringLiteral("trix"), QStringLiteral("prosemirror"), QStringLiteral("lexical"),
                          QStringLiteral("slate"), QStringLiteral("webmail")};
// The editors that are the browser's own editing, with no model of their own.
bool ownEditing(const QString &editor) { return editor == QLatin1String("webmail") || editor == QLatin1String("plain"); }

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

    // What is wrong with the states the page saw on the way from `before` to `after`: no model may hold
    // a word the user never wrote, nor, in the mail composer, any state its input listener was called
    // with or any draft it saved; once the field has changed, the last draft saved is the field as it ends.
    QStringList problemsOnTheWay(const QString &editor, const QString &before, const QString &after)
    {
        QStringList problems;
        const auto tell = [&](const QStringList &states, const char *where) {
            const QStringList strange = strangeWords(states, before, after);
            if (!strange.isEmpty())
                problems << QStringLiteral("words the user never wrote %1: %2").arg(QLatin1String(where), strange.join(u' '));
        };
        tell(m_editors.page->states(), "in the model on the way");
        if (editor != QLatin1String("webmail"))
            return problems;
        const QStringList inputs = m_editors.page->inputs();
        tell(inputs, "in the states the input listener saw");
        // The draft is saved a moment after the last input.
        const auto savedLast = [&] {
            const QStringList saves = m_editors.page->saves();
            return !saves.isEmpty() && saves.last() == m_editors.page->model();
        };
        if (!inputs.isEmpty() && !spinUntil(savedLast, 2000))
            problems << QStringLiteral("the last draft saved is not the field: ")
                            + m_editors.page->saves().value(m_editors.page->saves().size() - 1, QStringLiteral("none"));
        tell(m_editors.page->saves(), "in the drafts saved");
        return problems;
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
                    if (QLatin1String(cases[row].id) != QLatin1String("details") || detailsEditors.contains(editor))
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

        // Everything that went wrong is told at once, the long models last (a failure's text is cut short).
        QVERIFY2(trigger(before, credits), qPrintable(QStringLiteral("the correction did not end; the model reads ") + m_editors.page->model()));
        QStringList problems;
        const auto corrected = [&] {
            const QString model = m_editors.page->model();
            return model == expected || (ownEditing(editor) && matchesBesideNoBreakSpaces(model, before, field.fixes));
        };
        const bool modelCorrected = spinUntil(corrected, 5000);
        if (m_app->lastOutcome() != QLatin1String("correction_succeeded"))
            problems << QStringLiteral("outcome: ") + m_app->lastOutcome();
        problems << problemsOnTheWay(editor, before, expected);
        const auto clipboard = waitForOfferAgain(*m_clipboard);
        if (clipboard != m_clipboard)
            problems << QStringLiteral("clipboard: ")
                            + QString::fromUtf8(clipboard ? clipboard->describe() : QByteArray("unreadable"));
        // Charged after the reply reached the application: by now, and only once.
        const double charged = m_run.service->availableCredits(email) - credits;
        if (!qFuzzyCompare(1 + charged, 1 - price))
            problems << QStringLiteral("charged %1 credits, where one correction costs %2").arg(-charged).arg(price);
        if ((!problems.isEmpty() || !modelCorrected) && !m_editors.page->errors().isEmpty())
            problems << QStringLiteral("the page threw: ") + m_editors.page->errors().join(QStringLiteral("; "));
        if (m_editors.page->report().value(QStringLiteral("agrees")) == QJsonValue(false))
            problems << QStringLiteral("the editor's model does not hold what the page shows: ")
                            + m_editors.page->report().value(QStringLiteral("html")).toString();
        if (!modelCorrected)
            problems << QStringLiteral("model:\n    %1\n  expected:\n    %2").arg(m_editors.page->model(), expected);
        QVERIFY2(problems.isEmpty(), qPrintable(QLatin1Char('\n') + problems.join(QLatin1Char('\n'))));
    }

    // Ctrl+Z in the editor after a correction of three words takes back whole changes, each press some
    // of them, until the field is as it was; how many presses that takes in each is printed.
    void undoTakesBackWholeChanges_data()
    {
        QTest::addColumn<QString>("browser");
        QTest::addColumn<QString>("editor");
        // And a page's own editable area, with no editor of its own (the mail composer is one too).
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
        const bool divs = editor == QLatin1String("trix") || editor == QLatin1String("webmail");
        const QString html = (divs ? QStringLiteral("<div>") : QStringLiteral("<p>")) + QStringLiteral("Undo: I beleive teh cat sat tommorow.")
                           + (divs ? QStringLiteral("</div>") : QStringLiteral("</p>"));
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
        const QStringList problems = problemsOnTheWay(editor, before, expected);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }
};

QTEST_MAIN(AppCorrectsInWebEditorsTest)
#include "tst_app_corrects_in_web_editors.moc"
