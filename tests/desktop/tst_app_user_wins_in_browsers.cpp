// The application as users run it, signed in on the local Qorvel service, correcting a paragraph of eight
// slips word by word in Chromium and Firefox, while the user goes on with their own work:
// - a fast typist (a key every 30 ms) who starts right after the trigger, after the first change, in the
//   middle, or at the last change: every letter of theirs is in the field, in their order, beside only
//   whole changes; the editor's model never holds a word nobody wrote; the outcome says truly what was
//   changed; the user's clipboard comes back;
// - a click into the page's other field during the capture, while a selection is awaited, or at the
//   caret's last move: nothing of ours reaches that field, the focus stays where the user put it, and
//   the field holds only whole changes;
// - a key held down from the middle of the correction: the same as a key.
#include "SignedInEditors.h"

#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

using namespace qorvel;
using namespace qorvel::test;

namespace {

const QString email = QStringLiteral("ada.typist@example.com");
const QString password = QStringLiteral("analytical engine");

// Eight slips in one paragraph, made last first; the text has no "z" and no "q": the user's letters.
QString paragraph(const QString &start)
{
    return QStringLiteral("<p>%1 I beleive teh freind said untill tommorow that the wierd adress was seperate.</p>").arg(start);
}
const QList<WordFix> slips{
    {QStringLiteral("beleive"), QStringLiteral("believe")}, {QStringLiteral("teh"), QStringLiteral("the")},
    {QStringLiteral("freind"), QStringLiteral("friend")},   {QStringLiteral("untill"), QStringLiteral("until")},
    {QStringLiteral("tommorow"), QStringLiteral("tomorrow")}, {QStringLiteral("wierd"), QStringLiteral("weird")},
    {QStringLiteral("adress"), QStringLiteral("address")},  {QStringLiteral("seperate"), QStringLiteral("separate")},
};
const QString typed = QStringLiteral("zqzqzq");
// What the third change selects ("wierd" becomes "weird").
const QString thirdSelected = QStringLiteral("ie");

// Every paragraph starts with a word of its own: a correction stopped part way is kept, and the same
// text corrected again soon after costs nothing.
const QStringList startWords{
    QStringLiteral("Morning"), QStringLiteral("Evening"), QStringLiteral("Garden"),  QStringLiteral("Kitchen"),
    QStringLiteral("Window"),  QStringLiteral("Letter"),  QStringLiteral("Market"),  QStringLiteral("Station"),
    QStringLiteral("Harbor"),  QStringLiteral("Village"), QStringLiteral("River"),   QStringLiteral("Forest"),
    QStringLiteral("Mountain"), QStringLiteral("Valley"), QStringLiteral("Island"),  QStringLiteral("Castle"),
    QStringLiteral("Bridge"),  QStringLiteral("Tower"),   QStringLiteral("Meadow"),  QStringLiteral("Orchard"),
    QStringLiteral("Library"), QStringLiteral("Museum"),  QStringLiteral("Theater"), QStringLiteral("Airport"),
    QStringLiteral("Factory"), QStringLiteral("Office"),  QStringLiteral("School"),  QStringLiteral("Chapel")};
QString startWord(int row) { return startWords.at(row % startWords.size()); }

// The model holds each slip either as written or corrected, and nothing else changed.
bool onlyWholeChanges(const QString &model, const QString &before)
{
    QString pattern = QRegularExpression::escape(before);
    for (const WordFix &fix : slips)
        pattern.replace(QRegularExpression::escape(fix.word),
                        QStringLiteral("(?:%1|%2)").arg(QRegularExpression::escape(fix.word),
                                                        QRegularExpression::escape(fix.replacement)));
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(model).hasMatch();
}

QString lettersOf(const QString &model, const QString &letters)
{
    QString found;
    for (const QChar c : model)
        if (letters.contains(c))
            found += c;
    return found;
}

QString without(QString model, const QString &letters)
{
    for (const QChar c : letters)
        model.remove(c);
    return model;
}

} // namespace

class AppUserWinsInBrowsersTest : public QObject {
    Q_OBJECT

    SignedInEditors m_session;
    int m_row = 0;

    bool open(const QString &browser, const QString &editor)
    {
        if (QStandardPaths::findExecutable(browserProgram(browser)).isEmpty())
            return false;
        if (!m_session.app && !m_session.startApp())
            return false;
        return m_session.editors.open(browser, editor)
            && m_session.editors.page->load(editor, paragraph(startWord(m_row++)));
    }

    // What went wrong with what the field and the page show once the correction has ended.
    QStringList problemsWith(const QString &before, const QString &letters, const QString &focus)
    {
        WebEditorPage &page = *m_session.editors.page;
        QStringList problems;
        spinUntil([&] { return lettersOf(page.model(), letters.isEmpty() ? QStringLiteral("z") : letters) == letters; }, 5000);
        const QString model = page.model();
        if (lettersOf(model, QStringLiteral("zq")) != letters)
            problems << QStringLiteral("the user's letters read \"%1\", typed \"%2\"").arg(lettersOf(model, QStringLiteral("zq")), letters);
        if (!onlyWholeChanges(without(model, QStringLiteral("zq")), before))
            problems << QStringLiteral("not only whole changes beside the user's letters");
        QStringList states = page.states();
        for (QString &state : states)
            state = without(state, QStringLiteral("zq"));
        const QStringList strange = strangeWords(states, before, expectedModel(before, slips));
        if (!strange.isEmpty())
            problems << QStringLiteral("words the user never wrote in the model on the way: ") + strange.join(u' ');
        const QString outcome = m_session.app->lastOutcome();
        const QString plain = without(model, QStringLiteral("zq"));
        const bool whole = plain == expectedModel(before, slips);
        const bool none = plain == before;
        // The outcome says what is in the field.
        const bool told = outcome == QLatin1String("correction_succeeded")         ? whole
                        : outcome == QLatin1String("correction_failed partly_applied") ? !whole && !none
                        : outcome.contains(QLatin1String("user_interrupted"))          ? none
                                                                                      : false;
        if (!told)
            problems << QStringLiteral("outcome \"%1\" for the field as it reads").arg(outcome);
        // The page tells of the user's click once it has handled it; then nothing takes the focus back, up
        // to the time the clipboard took to come back.
        spinUntil([&] { return page.report().value(QStringLiteral("focus")).toString() == focus; }, 5000);
        const QString clipboard = m_session.clipboardProblem();
        if (!clipboard.isEmpty())
            problems << clipboard;
        if (page.report().value(QStringLiteral("focus")).toString() != focus)
            problems << QStringLiteral("the focus is on \"%1\", where the user left it on \"%2\"")
                            .arg(page.report().value(QStringLiteral("focus")).toString(), focus);
        if (!problems.isEmpty())
            problems << QStringLiteral("the model reads ") + model;
        return problems;
    }

    // Holds the page at the moment asked for, once the correction reaches it: "first" its first
    // paste, "midway" its third, "end" its last.
    bool holdAt(const QString &moment)
    {
        WebEditorPage &page = *m_session.editors.page;
        if (moment == QLatin1String("first"))
            return page.holdAtPastes({1});
        if (moment == QLatin1String("midway"))
            return page.holdAtPastes({3});
        if (moment == QLatin1String("end"))
            return page.holdAtPastes({int(slips.size())});
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString missing = webEditorsMissing();
        if (!missing.isEmpty())
            QSKIP(qPrintable(missing));
        const QString problem = m_session.start(email, password);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void cleanup()
    {
        if (m_session.editors.page)
            m_session.editors.page->server().release();
        xdotool({QStringLiteral("keyup"), QStringLiteral("z")});
    }

    void cleanupTestCase() { m_session.stop(); }

    void fastTypistKeepsEveryLetter_data()
    {
        QTest::addColumn<QString>("browser");
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QString>("moment");
        for (const QString &browser : {QStringLiteral("chromium"), QStringLiteral("firefox")})
            for (const QString &editor : {QStringLiteral("plain"), QStringLiteral("prosemirror")})
                for (const QString &moment : {QStringLiteral("capture"), QStringLiteral("first"), QStringLiteral("midway"),
                                              QStringLiteral("end")})
                    QTest::addRow("%s/%s/%s", qPrintable(browser), qPrintable(editor), qPrintable(moment))
                        << browser << editor << moment;
    }
    void fastTypistKeepsEveryLetter()
    {
        QFETCH(QString, browser);
        QFETCH(QString, editor);
        QFETCH(QString, moment);
        QVERIFY2(open(browser, editor), qPrintable(browser + QStringLiteral(" did not open the editors' page")));
        WebEditorPage &page = *m_session.editors.page;
        const QString before = page.model();
        QVERIFY(holdAt(moment));
        QProcess typist;
        const auto type = [&typist] {
            typist.start(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), typed});
        };
        int ended = 0;
        const bool atCapture = moment == QLatin1String("capture");
        QVERIFY(m_session.trigger(before, m_session.credits(), ended, atCapture ? std::function<void()>(type) : nullptr));
        if (!atCapture) {
            QVERIFY2(page.server().holding(), qPrintable(QStringLiteral("ended before the moment: ") + m_session.app->lastOutcome()));
            type();
            QVERIFY(typist.waitForStarted());
            // The typist's first keys wait for the page with the correction's; the page goes on.
            QTest::qWait(40);
            page.server().release();
        }
        // It may have finished while the correction ran.
        QVERIFY(typist.state() == QProcess::NotRunning || typist.waitForFinished(30000));
        QCOMPARE(typist.exitCode(), 0);
        QVERIFY2(m_session.endedSince(ended), qPrintable(QStringLiteral("the correction did not end; the model reads ") + page.model()));
        const QStringList problems = problemsWith(before, typed, QStringLiteral("editor"));
        QVERIFY2(problems.isEmpty(), qPrintable(u'\n' + problems.join(u'\n')));
    }

    void clickElsewhereKeepsTheFocus_data()
    {
        QTest::addColumn<QString>("browser");
        QTest::addColumn<QString>("moment");
        for (const QString &browser : {QStringLiteral("chromium"), QStringLiteral("firefox")})
            for (const QString &moment : {QStringLiteral("capture"), QStringLiteral("selection"), QStringLiteral("end")})
                QTest::addRow("%s/%s", qPrintable(browser), qPrintable(moment)) << browser << moment;
    }
    void clickElsewhereKeepsTheFocus()
    {
        QFETCH(QString, browser);
        QFETCH(QString, moment);
        QVERIFY2(open(browser, QStringLiteral("prosemirror")), qPrintable(browser + QStringLiteral(" did not open the editors' page")));
        WebEditorPage &page = *m_session.editors.page;
        const QString before = page.model();
        const QString otherBefore = page.report().value(QStringLiteral("other")).toString();
        const std::optional<QPoint> other = page.otherFieldOnScreen();
        QVERIFY2(other, "the page did not tell where its other field is");
        const auto click = [&other] {
            xdotool({QStringLiteral("mousemove"), QString::number(other->x()), QString::number(other->y()),
                     QStringLiteral("click"), QStringLiteral("1")});
        };
        // During the capture: a moment after the trigger, as a hand leaves the key for the mouse.
        const auto clickSoon = [&click] {
            QTest::qWait(50);
            click();
        };
        // A selection awaited: the page holds once the third change is selected, before it shows.
        QVERIFY(moment == QLatin1String("selection") ? page.holdAtSelection(thirdSelected)
                : moment == QLatin1String("end")     ? holdAt(QStringLiteral("end"))
                                                     : true);
        int ended = 0;
        const bool atCapture = moment == QLatin1String("capture");
        QVERIFY(m_session.trigger(before, m_session.credits(), ended, atCapture ? std::function<void()>(clickSoon) : nullptr));
        if (!atCapture) {
            QVERIFY2(page.server().holding(), qPrintable(QStringLiteral("ended before the moment: ") + m_session.app->lastOutcome()));
            click();
            QTest::qWait(40);
            page.server().release();
        }
        QVERIFY2(m_session.endedSince(ended), qPrintable(QStringLiteral("the correction did not end; the model reads ") + page.model()));
        QStringList problems = problemsWith(before, {}, QStringLiteral("other"));
        if (page.report().value(QStringLiteral("other")).toString() != otherBefore)
            problems << QStringLiteral("the other field reads \"%1\"").arg(page.report().value(QStringLiteral("other")).toString());
        QVERIFY2(problems.isEmpty(), qPrintable(u'\n' + problems.join(u'\n')));
    }

    // A key the user holds down, pressed while the correction waits for its third change.
    void heldKeyStopsTheCorrection_data()
    {
        QTest::addColumn<QString>("browser");
        QTest::newRow("chromium") << QStringLiteral("chromium");
        QTest::newRow("firefox") << QStringLiteral("firefox");
    }
    void heldKeyStopsTheCorrection()
    {
        QFETCH(QString, browser);
        QVERIFY2(open(browser, QStringLiteral("plain")), qPrintable(browser + QStringLiteral(" did not open the editors' page")));
        WebEditorPage &page = *m_session.editors.page;
        const QString before = page.model();
        QVERIFY(holdAt(QStringLiteral("midway")));
        int ended = 0;
        QVERIFY(m_session.trigger(before, m_session.credits(), ended));
        QVERIFY2(page.server().holding(), qPrintable(QStringLiteral("ended before the moment: ") + m_session.app->lastOutcome()));
        QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("z")}));
        QTest::qWait(40);
        page.server().release();
        QVERIFY2(m_session.endedSince(ended), qPrintable(QStringLiteral("the correction did not end; the model reads ") + page.model()));
        QVERIFY(xdotool({QStringLiteral("keyup"), QStringLiteral("z")}));
        // However often the key repeated, its letters are together, beside whole changes only.
        spinUntil([&] { return page.model().contains(u'z'); }, 5000);
        const QString letters = lettersOf(page.model(), QStringLiteral("zq"));
        QVERIFY2(!letters.isEmpty() && page.model().contains(letters), qPrintable(page.model()));
        const QStringList problems = problemsWith(before, letters, QStringLiteral("editor"));
        QVERIFY2(problems.isEmpty(), qPrintable(u'\n' + problems.join(u'\n')));
    }
};

QTEST_MAIN(AppUserWinsInBrowsersTest)
#include "tst_app_user_wins_in_browsers.moc"
