#include "AppUnderTest.h"
#include "ClipboardProbe.h"
#include "Mousepad.h"
#include "TargetApp.h"
#include "Terminal.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace qorvel::test;

namespace {

// The default trigger: one press of Right Control (raw keycode, see the key monitor tests), then,
// after `delayMs`, the user goes on typing `typed`, all from one shell so the delay holds.
bool triggerThenType(int delayMs, const QString &typed)
{
    QString script = QStringLiteral("xdotool key 105");
    if (delayMs > 0)
        script += QStringLiteral("; sleep %1").arg(delayMs / 1000.0);
    script += QStringLiteral("; xdotool type --delay 12 '%1'").arg(typed);
    return QProcess::execute(QStringLiteral("bash"), {QStringLiteral("-c"), script}) == 0;
}

} // namespace

// The running application, past a completed onboarding, corrects text in another application when
// its trigger is pressed (a build whose provider fixes "teh", since no service is reachable here).
class AppCorrectsTextTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    AppUnderTest m_app{m_root.path(), QStringLiteral("Qorvel"), QStringLiteral(QORVEL_PRODUCTION_BUNDLE_ID)};

    // The typing has ended (the script waits for it), the correction has ended, and a paste sent just
    // before its end has had time to land.
    bool settled(int endedBefore)
    {
        if (!spinUntil([&] { return m_app.endedCorrections() > endedBefore; }, 15000))
            return false;
        spinUntil([] { return false; }, 1000);
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_app.start(QStringLiteral(QORVEL_FAKE_PROVIDER_APP_PATH)));
    }

    void cleanupTestCase()
    {
        QVERIFY(m_app.stop());
    }

    void triggerInTargetCorrectsTextThroughTheRunningApplication()
    {
        TargetApp target;
        QVERIFY(target.start());
        QVERIFY(target.setText(QStringLiteral("editor"), QStringLiteral("teh cat")));
        QVERIFY(target.command("focus editor"));
        QVERIFY(target.waitForFocus(QStringLiteral("editor")));

        const int ended = m_app.endedCorrections();
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("105")}));
        QVERIFY2(target.waitForText(QStringLiteral("editor"), QStringLiteral("the cat"), 10000),
                 qPrintable(target.history().join(QLatin1Char('\n'))));
        QVERIFY(settled(ended));
        QCOMPARE(m_app.lastOutcome(), QStringLiteral("correction_succeeded"));
    }

    // An editor that copies the current line when nothing is selected (as kate does), and shows no
    // selection to accessibility: its line copy is not taken for a selection, so the field ends
    // corrected once, never with the correction beside the line.
    void editorCopyingTheLineIsCorrectedOnce()
    {
        TargetApp target;
        QVERIFY(target.start());
        const QString text = QStringLiteral("teh first line\nand teh second");
        QVERIFY(target.setText(QStringLiteral("lines"), text));
        QVERIFY(target.command("focus lines"));
        QVERIFY(target.command("cursor lines " + QByteArray::number(text.size())));
        QVERIFY(target.waitForFocus(QStringLiteral("lines")));

        const int ended = m_app.endedCorrections();
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("105")}));
        const QString corrected = QStringLiteral("the first line\nand the second");
        QVERIFY2(target.waitForText(QStringLiteral("lines"), corrected, 10000),
                 qPrintable(target.history().join(QLatin1Char('\n'))));
        QVERIFY(settled(ended));
        QCOMPARE(m_app.lastOutcome(), QStringLiteral("correction_succeeded"));
        QCOMPARE(target.text(QStringLiteral("lines")), corrected);
    }

    // xterm binds neither Control+Shift+C nor Control+Shift+V (it passes them to its program as
    // Control+C and Control+V) but pastes the primary selection on Shift+Insert. With nothing selected
    // the program gets nothing; a selected word's correction reaches the prompt, and nothing else
    // (the SIGINT trap stays empty); the primary selection and the clipboard are the user's again.
    void xtermSelectionIsCorrectedAtItsPrompt()
    {
        Terminal xterm(QStringLiteral("xterm"));
        QVERIFY(xterm.start());
        QGuiApplication::clipboard()->setText(QStringLiteral("keep me"));
        int ended = m_app.endedCorrections();
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("105")}));
        QVERIFY(spinUntil([&] { return m_app.endedCorrections() > ended; }, 15000));

        QVERIFY(xterm.selectWord());
        QVERIFY(spinUntil([] { return readPrimarySelectionByAnotherClient() == QStringLiteral("teh"); }, 15000));
        ended = m_app.endedCorrections();
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("105")}));
        // Corrected and pasted, then the selection given back (the paste has been fetched by then).
        QVERIFY(spinUntil([&] { return m_app.endedCorrections() > ended; }, 15000));
        QVERIFY(spinUntil([] { return readPrimarySelectionByAnotherClient() == QStringLiteral("teh"); }, 10000));
        QVERIFY(xterm.pressReturn());
        QCOMPARE(xterm.readLine(), std::optional<QString>(QStringLiteral("the")));
        QVERIFY(!xterm.interrupted());
        QCOMPARE(readPrimarySelectionByAnotherClient(), std::optional<QString>(QStringLiteral("teh")));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("keep me"));
    }

    // A password prompt holds the keyboard: the trigger ends as a secure field, with no keystroke.
    void triggerOverAPasswordPromptIsASecureField()
    {
        QProcess pinentry;
        pinentry.start(QStringLiteral("pinentry-qt"), {});
        QVERIFY(pinentry.waitForStarted());
        pinentry.write("SETDESC Qorvel test\nGETPIN\n");
        QVERIFY(pinentry.waitForBytesWritten(5000));
        QVERIFY(windowOf(pinentry.processId()));
        spinUntil([] { return false; }, 1000); // the prompt takes the keyboard
        const QString log = m_app.diagnosticsLog();
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("105")}));
        QVERIFY(spinUntil(
            [&] {
                QFile file(log);
                return file.open(QIODevice::ReadOnly) && file.readAll().contains("\"secure_field\"");
            },
            8000));
        // The prompt is still waiting for its password: nothing was typed into it or sent to close it.
        QCOMPARE(pinentry.state(), QProcess::Running);
        pinentry.kill();
        pinentry.waitForFinished(3000);
    }

    // With "ru" alone no key types the Latin letters GTK's Copy needs: the trigger in mousepad ends
    // naming the keyboard layout (not "place the cursor"), and the text stays as it was.
    void triggerOnALayoutWithoutLatinLettersNamesIt()
    {
        Mousepad mousepad;
        QVERIFY(mousepad.start(QStringLiteral("teh cat")));
        const QString log = m_app.diagnosticsLog();
        QVERIFY(setKeyboardLayout(QStringLiteral("ru")));
        const bool triggered = xdotool({QStringLiteral("key"), QStringLiteral("105")});
        const bool named = spinUntil(
            [&] {
                QFile file(log);
                return file.open(QIODevice::ReadOnly) && file.readAll().contains("\"keyboard_layout_unsupported\"");
            },
            8000);
        QVERIFY(setKeyboardLayout(QStringLiteral("us")));
        QVERIFY(triggered);
        QVERIFY(named);
        QCOMPARE(mousepad.savedText(), std::optional<QString>(QStringLiteral("teh cat")));
    }

    // The user goes on typing right after the trigger: whatever the timing, the field ends corrected
    // with the typed text after it, or as it was with the typed text, never without its text.
    void typingDuringACorrectionLosesNothing_data()
    {
        QTest::addColumn<QString>("editor");
        QTest::addColumn<int>("delayMs");
        for (const QString &editor : {QStringLiteral("qt"), QStringLiteral("mousepad")})
            for (int delay : {0, 30, 50, 150})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2 ms").arg(editor).arg(delay))) << editor << delay;
    }
    void typingDuringACorrectionLosesNothing()
    {
        QFETCH(QString, editor);
        QFETCH(int, delayMs);
        const QString typed = QStringLiteral(" and ran");
        const QStringList allowed{QStringLiteral("the cat sat") + typed, QStringLiteral("teh cat sat") + typed};
        // Repetitions for measuring: QORVEL_TYPING_RUNS=5 runs each case five times.
        const int runs = qMax(1, qEnvironmentVariableIntValue("QORVEL_TYPING_RUNS"));
        int corrected = 0;
        for (int run = 0; run < runs; ++run) {
            if (editor == QLatin1String("mousepad")) {
                Mousepad mousepad;
                QVERIFY(mousepad.start(QStringLiteral("teh cat sat")));
                const int ended = m_app.endedCorrections();
                QVERIFY(triggerThenType(delayMs, typed));
                QVERIFY(settled(ended));
                const auto text = mousepad.savedText(15000); // the typing always changed it
                QVERIFY(text);
                // GTK pastes asynchronously: keys typed between the Paste keystroke and the arrival of
                // the clipboard's text land before it, some or all of them. The text is all there, in
                // two pieces.
                bool split = false;
                for (int k = 1; k <= typed.size() && !split; ++k)
                    split = *text == typed.left(k) + QStringLiteral("the cat sat") + typed.mid(k);
                QVERIFY2(allowed.contains(*text) || split, qPrintable(*text));
                if (split)
                    qInfo("typing landed around the asynchronous paste: %s", qPrintable(*text));
                corrected += text->contains(QLatin1String("the cat sat"));
                continue;
            }
            TargetApp target;
            QVERIFY(target.startWithLine(QStringLiteral("teh cat sat")));
            const int ended = m_app.endedCorrections();
            QVERIFY(triggerThenType(delayMs, typed));
            QVERIFY(settled(ended));
            const QString text = target.text(QStringLiteral("line"));
            QVERIFY2(allowed.contains(text), qPrintable(target.history().join(QLatin1Char('\n'))));
            corrected += text.startsWith(QLatin1String("the"));
        }
        qInfo("%s, typing %d ms after the trigger: %d of %d corrected, the others kept as typed", qPrintable(editor),
              delayMs, corrected, runs);
    }
};

QTEST_MAIN(AppCorrectsTextTest)
#include "tst_app_corrects_text.moc"
