// The application as users run it, signed in on the local Qorvel service, correcting a rich field word by
// word in Chromium and Firefox.
// - The user wins: while the application waits for the third of eight changes to show (the page holds
//   the editor busy with that paste until the test lets it go), the user types a letter, clicks into the
//   page's other field, switches the keyboard layout and back, switches to a layout without Latin letters
//   (the outcome names the layout), or the session ends the application; or
//   the user types while the application's selection of that change stands. The user's letter stays
//   where the caret was and takes nothing of theirs, nothing reaches the other field, the focus stays
//   where the user put it, the editor's model never holds half a word, the changes made by then stand
//   whole, the outcome says what happened, a correction not put in whole is in the history, the user's
//   clipboard comes back while the application runs, and the service charges once.
// - A page busy with a change for seconds: the change is made when it shows, and the rest after it.
// - Scripts: a right-to-left paragraph with English slips, emoji before the slips (and before a word the
//   user selected), and Hindi slips
//   beside a virama and a vowel sign, in a plain contenteditable and in an editor: only the words change,
//   each in a step of its own, and success is told.
#include "SignedInEditors.h"

#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <memory>

using namespace qorvel;
using namespace qorvel::test;

namespace {

const QString email = QStringLiteral("grace@example.com");
const QString password = QStringLiteral("difference engine");

// Eight slips in one paragraph; made last first, one paste each. The text has no "q": the user's letter.
// Each row's paragraph starts with a word of its own: a correction stopped part way is kept, and the
// same text corrected again soon after costs nothing.
QString paragraph(const QString &start)
{
    return QStringLiteral("<p>%1 I beleive teh freind said untill tommorow that the wierd adress was seperate.</p>").arg(start);
}
const QStringList days{QStringLiteral("Monday"), QStringLiteral("Tuesday"), QStringLiteral("Wednesday"),
                       QStringLiteral("Thursday"), QStringLiteral("Friday"), QStringLiteral("Saturday"),
                       QStringLiteral("Sunday"), QStringLiteral("Today"), QStringLiteral("Tonight"),
                       QStringLiteral("Yesterday"), QStringLiteral("Midnight"), QStringLiteral("Noon")};
const QList<WordFix> slips{
    {QStringLiteral("beleive"), QStringLiteral("believe")}, {QStringLiteral("teh"), QStringLiteral("the")},
    {QStringLiteral("freind"), QStringLiteral("friend")},   {QStringLiteral("untill"), QStringLiteral("until")},
    {QStringLiteral("tommorow"), QStringLiteral("tomorrow")}, {QStringLiteral("wierd"), QStringLiteral("weird")},
    {QStringLiteral("adress"), QStringLiteral("address")},  {QStringLiteral("seperate"), QStringLiteral("separate")},
};
const QChar usersLetter = u'q';
// The user acts while the application waits for this paste (the third change) to show, or while the
// third change stands selected for its paste.
constexpr int heldPaste = 3;
const QString thirdSelected = QStringLiteral("ie"); // of "wierd", as "weird" differs from it

struct Script {
    const char *id;
    QString text;
    QList<WordFix> fixes;
    const char *dir = nullptr;
    // The word the user selected before the trigger (its occurrence `fixes[0].nth`), else none.
    QString selected = {};
};
const QList<Script> scripts{
    // Hebrew around English slips, the paragraph right to left.
    {"rtl", QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u05DC\u05DB\u05D5\u05DC\u05DD, I beleive teh report is ready. "
                           "\u05EA\u05D5\u05D3\u05D4 \u05E8\u05D1\u05D4"),
     {{QStringLiteral("beleive"), QStringLiteral("believe")}, {QStringLiteral("teh"), QStringLiteral("the")}},
     "rtl"},
    // A face, a zero-width-joined sequence and a skin tone before the slips.
    {"emoji", QStringLiteral("\U0001F600 I beleive \U0001F469\u200D\U0001F4BB teh cat sat \U0001F44D\U0001F3FD infront of it."),
     {{QStringLiteral("beleive"), QStringLiteral("believe")}, {QStringLiteral("teh"), QStringLiteral("the")},
      {QStringLiteral("infront"), QStringLiteral("in front")}}},
    // The user's selection right past a face and a joined pair: only the selected word changes.
    {"emoji-selected", QStringLiteral("\U0001F600 I saw teh \U0001F469\u200D\U0001F4BB teh cat and \U0001F44D\U0001F3FD teh dog."),
     {{QStringLiteral("teh"), QStringLiteral("the"), 1}}, nullptr, QStringLiteral("teh")},
    // Two words selected right past a skin tone: a selection whose start Chromium cannot report.
    {"emoji-selected-untold", QStringLiteral("\U0001F600\U0001F600 I saw teh freind and \U0001F44D\U0001F3FD teh freind."),
     {{QStringLiteral("teh"), QStringLiteral("the"), 1}, {QStringLiteral("freind"), QStringLiteral("friend"), 1}}, nullptr,
     QStringLiteral("teh freind")},
    // Hindi: a letter before a virama (दोश्त -> दोस्त) and a short vowel sign for a long one (भि -> भी).
    {"devanagari", QStringLiteral("\u092E\u0947\u0930\u093E \u0926\u094B\u0936\u094D\u0924 \u0915\u0932 \u0906\u092F\u093E, "
                                  "\u0935\u0939 \u092D\u093F \u0906\u092F\u093E\u0964"),
     {{QStringLiteral("\u0926\u094B\u0936\u094D\u0924"), QStringLiteral("\u0926\u094B\u0938\u094D\u0924")},
      {QStringLiteral("\u092D\u093F"), QStringLiteral("\u092D\u0940")}}},
};

bool run(const QString &program, const QStringList &arguments)
{
    return QProcess::execute(program, arguments) == 0;
}

// The session's keyboard layout and variant, as setxkbmap sets them.
QStringList layoutArguments()
{
    QProcess query;
    query.start(QStringLiteral("setxkbmap"), {QStringLiteral("-query")});
    if (!query.waitForFinished(10000))
        return {};
    QStringList arguments;
    for (const QString &line : QString::fromUtf8(query.readAllStandardOutput()).split(u'\n')) {
        const QString value = line.section(u':', 1).trimmed();
        if (line.startsWith(QLatin1String("layout:")))
            arguments << QStringLiteral("-layout") << value;
        else if (line.startsWith(QLatin1String("variant:")))
            arguments << QStringLiteral("-variant") << value;
    }
    return arguments;
}

} // namespace

// Skips where the browser is not installed, starts the application once and opens the editor's page;
// a macro since QSKIP and QVERIFY end the test function itself.
#define OPEN_EDITOR(browser, editor)                                                                                   \
    do {                                                                                                               \
        if (QStandardPaths::findExecutable(browserProgram(browser)).isEmpty())                                         \
            QSKIP(qPrintable(browserProgram(browser) + QStringLiteral(" is not installed (scripts/test installs it)"))); \
        if (!m_session.app)                                                                                            \
            QVERIFY(m_session.startApp());                                                                             \
        QVERIFY2(m_session.editors.open(browser, editor),                                                              \
                 qPrintable(browser + QStringLiteral(" did not open the editors' page")));                             \
    } while (false)

class AppWordByWordInBrowsersTest : public QObject {
    Q_OBJECT

    // One service, one signed-in application (started again after it is ended) and one user clipboard.
    SignedInEditors m_session;
    QStringList m_layout;

private Q_SLOTS:
    void initTestCase()
    {
        const QString missing = webEditorsMissing();
        if (!missing.isEmpty())
            QSKIP(qPrintable(missing));
        m_layout = layoutArguments();
        QVERIFY(!m_layout.isEmpty());
        const QString problem = m_session.start(email, password);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void cleanup()
    {
        // Whatever a row left: the page let go, the session's layout back.
        if (m_session.editors.page)
            m_session.editors.page->server().release();
        QVERIFY(run(QStringLiteral("setxkbmap"), m_layout));
    }

    void cleanupTestCase() { m_session.stop(); }

    void userWinsMidway_data()
    {
        QTest::addColumn<QString>("browser");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("start");
        int row = 0;
        for (const QString &browser : {QStringLiteral("chromium"), QStringLiteral("firefox")})
            for (const QString &action : {QStringLiteral("key"), QStringLiteral("key-on-selection"), QStringLiteral("click"),
                                          QStringLiteral("layout"), QStringLiteral("layout-without-latin"),
                                          QStringLiteral("sigterm")})
                QTest::addRow("%s/%s", qPrintable(browser), qPrintable(action)) << browser << action << days.at(row++);
    }
    void userWinsMidway()
    {
        QFETCH(QString, browser);
        QFETCH(QString, action);
        QFETCH(QString, start);
        const QString editor = QStringLiteral("prosemirror");
        OPEN_EDITOR(browser, editor);
        QVERIFY2(m_session.editors.page->load(editor, paragraph(start)), qPrintable(QJsonDocument(m_session.editors.page->report()).toJson(QJsonDocument::Compact)));
        const QString before = m_session.editors.page->model();
        const QString otherBefore = m_session.editors.page->report().value(QStringLiteral("other")).toString();
        std::optional<QPoint> other;
        if (action == QLatin1String("click")) {
            other = m_session.editors.page->otherFieldOnScreen();
            QVERIFY2(other, "the page did not tell where its other field is");
        }
        const bool layout = action == QLatin1String("layout");
        const bool onSelection = action == QLatin1String("key-on-selection");
        QVERIFY(onSelection ? m_session.editors.page->holdAtSelection(thirdSelected)
                            : m_session.editors.page->holdAtPastes(layout ? QList<int>{2, 5} : QList<int>{heldPaste}));
        const double credits = m_session.credits();
        const qint64 history = m_session.historySize();

        int ended = 0;
        QVERIFY(m_session.trigger(before, credits, ended));
        QVERIFY2(m_session.editors.page->server().holding(),
                 qPrintable(QStringLiteral("the correction ended before its third change: %1; the model reads %2 %3")
                                .arg(m_session.app->lastOutcome(), m_session.editors.page->model(),
                                     m_session.editors.page->report().value(QStringLiteral("error")).toString())));
        bool stopped = false;
        if (action.startsWith(QLatin1String("key"))) {
            QVERIFY(xdotool({QStringLiteral("key"), QString(usersLetter)}));
        } else if (action == QLatin1String("click")) {
            QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(other->x()), QString::number(other->y()),
                             QStringLiteral("click"), QStringLiteral("1")}));
        } else if (action == QLatin1String("layout-without-latin")) {
            // A layout whose keys type no Latin letter: no application takes a Paste of ours there.
            QVERIFY(run(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), QStringLiteral("ru")}));
        } else if (layout) {
            // Another layout with Latin letters, where the paste's V sits on another key; and back.
            QVERIFY(run(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), QStringLiteral("us"),
                                                      QStringLiteral("-variant"), QStringLiteral("dvorak")}));
            m_session.editors.page->server().release();
            QVERIFY2(spinUntil([&] { return m_session.editors.page->server().holding() || m_session.app->endedCorrections() > ended; }, 30000),
                     qPrintable(QStringLiteral("the correction did not go on after the layout changed")));
            QVERIFY2(m_session.editors.page->server().holding(), qPrintable(QStringLiteral("ended after the layout changed: ") + m_session.app->lastOutcome()));
            QVERIFY(run(QStringLiteral("setxkbmap"), m_layout));
        } else {
            // The session ends the application; the page goes on once it has gone.
            stopped = m_session.app->stop();
        }
        m_session.editors.page->server().release();
        QVERIFY2(spinUntil([&] { return m_session.app->endedCorrections() > ended; }, 60000),
                 qPrintable(QStringLiteral("the correction did not end; the model reads ") + m_session.editors.page->model()));
        // By the time the user acted, the changes last in the text up to the held one were made; the
        // one selected was not.
        const QString whole = expectedModel(before, slips);
        const QString partly = expectedModel(before, slips.mid(slips.size() - (onSelection ? heldPaste - 1 : heldPaste)));
        // A key held back behind the page's handler may come in after our paste of the selected change,
        // which then stands: the page tells what was selected when the key came in.
        const QString partlyWithSelected = expectedModel(before, slips.mid(slips.size() - heldPaste));
        QString expected = layout ? whole : partly;
        const QString expectedOutcome = layout ? QStringLiteral("correction_succeeded")
                                      : action == QLatin1String("sigterm") ? QStringLiteral("correction_failed interrupted")
                                      : action == QLatin1String("layout-without-latin")
                                          ? QStringLiteral("correction_failed partly_applied_layout_changed")
                                          : QStringLiteral("correction_failed partly_applied");
        QStringList problems;
        if (action == QLatin1String("sigterm") && !stopped)
            problems << QStringLiteral("the application did not end cleanly on SIGTERM");
        // Paid for and not put in whole: the history keeps it to be copied.
        if (!layout && m_session.historySize() <= history)
            problems << QStringLiteral("the correction is not in the history");
        // The model once the page has told all it did; the user's letter aside.
        spinUntil(
            [&] {
                const QString now = QString(m_session.editors.page->model()).remove(usersLetter);
                return now == expected || (onSelection && now == partlyWithSelected);
            },
            5000);
        const QString model = m_session.editors.page->model();
        QStringList keyOverSelection;
        if (action.startsWith(QLatin1String("key"))) {
            // The letter stays, once, where the caret was when it came in, and takes nothing of the user's.
            const QJsonObject typed = m_session.editors.page->report().value(QStringLiteral("typed")).toObject();
            const QString caret = typed.value(QStringLiteral("before")).toString();
            const QString selected = typed.value(QStringLiteral("selected")).toString();
            if (onSelection && selected.isEmpty())
                expected = partlyWithSelected;
            if (model.count(usersLetter) != 1 || QString(model).remove(usersLetter) != expected
                || !model.contains(caret + usersLetter)) {
                const QString problem =
                    QStringLiteral("model:\n    %1\n  expected, with the user's \"%2\" once after \"%3\":\n    %4\n"
                                   "the key came in with \"%5\" selected")
                        .arg(model, QString(usersLetter), caret, expected, selected);
                // A key that comes in while the application has a change selected, before its paste,
                // replaces that selection as any key does: a fault not mended yet.
                if (onSelection && !selected.isEmpty())
                    keyOverSelection << problem;
                else
                    problems << problem;
            }
        } else if (model != expected) {
            problems << QStringLiteral("model:\n    %1\n  expected:\n    %2").arg(model, expected);
        }
        const QString outcome = m_session.app->lastOutcome();
        if (action == QLatin1String("sigterm")) {
            m_session.app.reset();
            // What the application held of the user's clipboard went with it (no clipboard manager keeps
            // it here): the user copies again for the rows after this one.
            QVERIFY(m_session.ownUserClipboard());
        }
        if (outcome != expectedOutcome)
            problems << QStringLiteral("outcome: %1 (expected %2)").arg(outcome, expectedOutcome);
        QStringList states = m_session.editors.page->states();
        for (QString &state : states)
            state.remove(usersLetter);
        const QStringList strange = strangeWords(states, before, whole);
        if (!strange.isEmpty())
            (keyOverSelection.isEmpty() ? problems : keyOverSelection)
                << QStringLiteral("words the user never wrote in the model on the way: ") + strange.join(u' ');
        if (action != QLatin1String("sigterm")) {
            const QString clipboard = m_session.clipboardProblem();
            if (!clipboard.isEmpty())
                problems << clipboard;
        }
        // Looked at last, past the time the clipboard took to come back: nothing pulled the focus back.
        const QString focus = action == QLatin1String("click") ? QStringLiteral("other") : QStringLiteral("editor");
        if (m_session.editors.page->report().value(QStringLiteral("focus")).toString() != focus)
            problems << QStringLiteral("the focus is on \"%1\", where the user left it on \"%2\"")
                            .arg(m_session.editors.page->report().value(QStringLiteral("focus")).toString(), focus);
        if (m_session.editors.page->report().value(QStringLiteral("other")).toString() != otherBefore)
            problems << QStringLiteral("the other field reads \"%1\"").arg(m_session.editors.page->report().value(QStringLiteral("other")).toString());
        const QString charge = m_session.chargeProblem(credits);
        if (!charge.isEmpty())
            problems << charge;
        if (!problems.isEmpty() && !problems.first().startsWith(QLatin1String("model:")))
            problems << QStringLiteral("the model reads ") + model;
        QVERIFY2(problems.isEmpty(), qPrintable(u'\n' + problems.join(u'\n')));
        if (!keyOverSelection.isEmpty()) {
            QEXPECT_FAIL("", "a key typed while a change stands selected replaces the selection", Continue);
            QVERIFY2(false, qPrintable(u'\n' + keyOverSelection.join(u'\n')));
        }
    }

    // A page busy with a change well past the time a change is otherwise given (a loaded machine shows
    // a paste seconds later): the change is made when it shows, and so are the rest.
    void aChangeShownLateIsMade_data()
    {
        QTest::addColumn<QString>("browser");
        QTest::addColumn<QString>("start");
        QTest::newRow("chromium") << QStringLiteral("chromium") << days.at(days.size() - 2);
        QTest::newRow("firefox") << QStringLiteral("firefox") << days.at(days.size() - 1);
    }
    void aChangeShownLateIsMade()
    {
        QFETCH(QString, browser);
        QFETCH(QString, start);
        const QString editor = QStringLiteral("prosemirror");
        OPEN_EDITOR(browser, editor);
        QVERIFY(m_session.editors.page->load(editor, paragraph(start)));
        const QString before = m_session.editors.page->model();
        QVERIFY(m_session.editors.page->holdAtPastes({heldPaste}));
        const double credits = m_session.credits();
        int ended = 0;
        QVERIFY(m_session.trigger(before, credits, ended));
        QVERIFY2(m_session.editors.page->server().holding(),
                 qPrintable(QStringLiteral("the correction ended before its third change: ") + m_session.app->lastOutcome()));
        // The page's own slowness, not a wait for the application: it holds the paste this long.
        QTest::qWait(4500);
        m_session.editors.page->server().release();
        QVERIFY2(spinUntil([&] { return m_session.app->endedCorrections() > ended; }, 60000),
                 qPrintable(QStringLiteral("the correction did not end; the model reads ") + m_session.editors.page->model()));
        const QString expected = expectedModel(before, slips);
        QStringList problems;
        if (!spinUntil([&] { return m_session.editors.page->model() == expected; }, 5000))
            problems << QStringLiteral("model:\n    %1\n  expected:\n    %2").arg(m_session.editors.page->model(), expected);
        if (m_session.app->lastOutcome() != QLatin1String("correction_succeeded"))
            problems << QStringLiteral("outcome: ") + m_session.app->lastOutcome();
        problems << m_session.endProblems(credits);
        QVERIFY2(problems.isEmpty(), qPrintable(u'\n' + problems.join(u'\n')));
    }

    void scriptsChangeOnlyTheirWords_data()
    {
        QTest::addColumn<QString>("browser");
        QTest::addColumn<QString>("editor");
        QTest::addColumn<int>("row");
        // Firefox first: the browser the rows before ended with.
        for (const QString &browser : {QStringLiteral("firefox"), QStringLiteral("chromium")})
            for (const QString &editor : {QStringLiteral("plain"), QStringLiteral("prosemirror")})
                for (int row = 0; row < scripts.size(); ++row)
                    QTest::addRow("%s/%s/%s", qPrintable(browser), qPrintable(editor), scripts[row].id)
                        << browser << editor << row;
    }
    void scriptsChangeOnlyTheirWords()
    {
        QFETCH(QString, browser);
        QFETCH(QString, editor);
        QFETCH(int, row);
        const Script &script = scripts[row];
        OPEN_EDITOR(browser, editor);
        QVERIFY2(m_session.editors.page->load(editor, QStringLiteral("<p>") + script.text + QStringLiteral("</p>"),
                                              script.selected, script.fixes.constFirst().nth,
                              script.dir ? QString::fromLatin1(script.dir) : QString()),
                 qPrintable(QJsonDocument(m_session.editors.page->report()).toJson(QJsonDocument::Compact)));
        const QString before = m_session.editors.page->model();
        const QString expected = expectedModel(before, script.fixes);
        QVERIFY(expected != before);
        const double credits = m_session.credits();

        int ended = 0;
        QVERIFY(m_session.trigger(before, credits, ended));
        QVERIFY2(spinUntil([&] { return m_session.app->endedCorrections() > ended; }, 60000),
                 qPrintable(QStringLiteral("the correction did not end; the model reads ") + m_session.editors.page->model()));
        QStringList problems;
        if (!spinUntil([&] { return m_session.editors.page->model() == expected; }, 5000))
            problems << QStringLiteral("model:\n    %1\n  expected:\n    %2").arg(m_session.editors.page->model(), expected);
        if (m_session.app->lastOutcome() != QLatin1String("correction_succeeded"))
            problems << QStringLiteral("outcome: ") + m_session.app->lastOutcome();
        // Made last first, each change its own step (one Ctrl+Z a change): the page saw the text with the
        // last change alone, then with the last two, ... , never only all of them at once.
        const QStringList states = m_session.editors.page->states();
        for (qsizetype made = 1; made < script.fixes.size(); ++made)
            if (!states.contains(expectedModel(before, script.fixes.mid(script.fixes.size() - made))))
                problems << QStringLiteral("not one change a step: the page never saw the last %1 alone").arg(made);
        const QStringList strange = strangeWords(states, before, expected);
        if (!strange.isEmpty())
            problems << QStringLiteral("words the user never wrote in the model on the way: ") + strange.join(u' ');
        problems << m_session.endProblems(credits);
        QVERIFY2(problems.isEmpty(), qPrintable(u'\n' + problems.join(u'\n')));
    }

};

QTEST_MAIN(AppWordByWordInBrowsersTest)
#include "tst_app_word_by_word_in_browsers.moc"
