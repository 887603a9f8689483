// Applications that read the clipboard long after the key that made them, through the whole
// application (a build whose provider fixes "teh" at once), with the user's clipboard owned by xclip.
// A GTK 3 entry that pastes 20 s after Qorvel's Control+V gets the correction, or its field is put back
// as it was, never the user's clipboard: whatever the user does meanwhile that pastes nothing (a Shift
// tap, a look at another window and back), and also when the user pastes with the mouse into another
// field of the same window, which gets the user's clipboard. A paste the user makes there on purpose
// once the entry is no longer served the correction is theirs and stays. An entry that answers
// Qorvel's Copies 8 s late does not keep them on the clipboard; one that answers its verification
// Copy late leaves the user the moment to press a key, which stops the correction as theirs.
#include "AppUnderTest.h"
#include "ClipboardProbe.h"
#include "ForeignClipboard.h"
#include "SlowGtkEntry.h"
#include "TargetApp.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace qorvel::test;

namespace {

const QString original = QStringLiteral("the dog and teh cat");
const QString corrected = QStringLiteral("the dog and the cat");
const QByteArray users = QByteArrayLiteral("KNOWN caf\xc3\xa9");
// The entry's paste comes this long after Qorvel's Control+V.
constexpr int pasteMs = 20000;

} // namespace

class AppLateReadersTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    AppUnderTest m_app{m_root.path(), QStringLiteral("Qorvel"), QStringLiteral(QORVEL_PRODUCTION_BUNDLE_ID)};

    // The clipboard offers `before` again, and goes on offering it; fails with what it offers instead.
    static void expectOfferedAgain(const ClipboardOffer &before, int steadyMs = 800)
    {
        const auto after = waitForOfferAgain(before, 15000, steadyMs);
        QVERIFY(after);
        QVERIFY2(*after == before, QByteArray("before:\n" + before.describe() + "\nafter:\n" + after->describe()).constData());
    }

    // Presses the trigger and waits until the correction has ended.
    bool correct()
    {
        const int ended = m_app.endedCorrections();
        return xdotool({QStringLiteral("key"), QStringLiteral("105")})
            && spinUntil([&] { return m_app.endedCorrections() > ended; }, 30000);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_app.start(QStringLiteral(QORVEL_FAKE_PROVIDER_APP_PATH))); }
    void cleanupTestCase() { QVERIFY(m_app.stop()); }

    // Told unconfirmed after its few seconds, the paste is still the entry's when it comes: a key that
    // pastes nothing, or the keyboard focus on another window for a while, does not hand it the user's
    // clipboard. The user's clipboard is everyone else's meanwhile.
    void lateReaderAfterWhatPastesNothing_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("a Shift tap") << QStringLiteral("shift");
        QTest::newRow("another window, and back") << QStringLiteral("focus");
    }
    void lateReaderAfterWhatPastesNothing()
    {
        QFETCH(QString, meanwhile);
        ForeignClipboardOwner foreign;
        QVERIFY(foreign.startXclip(users));
        const auto before = readClipboardOffer();
        QVERIFY(before);
        SlowGtkEntry entry;
        QVERIFY(entry.start(original, pasteMs));

        QVERIFY2(correct(), "the correction never ended");
        QCOMPARE(m_app.lastOutcome(), QStringLiteral("correction_failed paste_unconfirmed"));
        QCOMPARE(readClipboardOffer(), before);
        if (meanwhile == QLatin1String("shift")) {
            // Held as a finger holds it, long enough to be seen held.
            QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("Shift_L"), QStringLiteral("sleep"),
                             QStringLiteral("0.3"), QStringLiteral("keyup"), QStringLiteral("Shift_L")}));
        } else {
            QProcess other;
            other.start(QStringLiteral("zenity"), {QStringLiteral("--info"), QStringLiteral("--text=Elsewhere")});
            QVERIFY(other.waitForStarted());
            QVERIFY(focusWindowOf(other.processId()));
            QVERIFY(focusWindowOf(entry.processId()));
            other.kill();
            other.waitForFinished(3000);
        }

        QVERIFY2(spinUntil([&] { return entry.text() == corrected; }, pasteMs + 30000),
                 qPrintable(entry.history().join(u'\n')));
        QVERIFY2(spinUntil([&] { return m_app.lastEnd() == QLatin1String("correction_succeeded"); }, 10000),
                 qPrintable(m_app.lastOutcome()));
        for (const QString &text : entry.history())
            QVERIFY2(!text.contains(QStringLiteral("KNOWN")), qPrintable(entry.history().join(u'\n')));
        expectOfferedAgain(*before);
    }

    // While the entry's paste is owed, the user pastes with the mouse alone (a toolbar button) into
    // the other field of the same window: that paste gets the user's clipboard. The entry's own late
    // paste then gets it too, and its field is put back as it was, where accessibility reads it.
    void mousePasteInAnotherFieldGetsTheUsersClipboard()
    {
        ForeignClipboardOwner foreign;
        QVERIFY(foreign.startXclip(users));
        const auto before = readClipboardOffer();
        QVERIFY(before);
        SlowGtkEntry entry;
        QVERIFY(entry.start(original, pasteMs, {0}, 0, true));

        QVERIFY2(correct(), "the correction never ended");
        QCOMPARE(m_app.lastOutcome(), QStringLiteral("correction_failed paste_unconfirmed"));
        QVERIFY(entry.clickPasteButton());
        QVERIFY2(spinUntil([&] { return entry.secondText() == QString::fromUtf8(users); }, 15000),
                 qPrintable(entry.secondText()));

        // Past the entry's own paste, however late it came: its field holds the correction or its text.
        const auto pasted = [&] {
            const QStringList seen = entry.history();
            return std::any_of(seen.cbegin(), seen.cend(), [](const QString &text) { return text != original; });
        };
        QVERIFY2(spinUntil(pasted, pasteMs + 30000), qPrintable(entry.history().join(u'\n')));
        QVERIFY2(spinUntil([&] { return entry.text() == original || entry.text() == corrected; }, 15000),
                 qPrintable(entry.history().join(u'\n')));
        expectOfferedAgain(*before);
    }

    // The entry loses Qorvel's Control+V, as a busy application may. The user then pastes their own
    // clipboard over the whole text on purpose, which ends the serving of the correction: that paste
    // is theirs, and the field keeps it.
    void usersOwnPasteAfterTheServingEndedIsKept()
    {
        ForeignClipboardOwner foreign;
        QVERIFY(foreign.startXclip(users));
        const auto before = readClipboardOffer();
        QVERIFY(before);
        SlowGtkEntry entry;
        QVERIFY(entry.start(original, 0, {0}, 0, false, 1));

        QVERIFY2(correct(), "the correction never ended");
        QCOMPARE(m_app.lastOutcome(), QStringLiteral("correction_failed paste_unconfirmed"));
        QCOMPARE(entry.text(), original);
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("ctrl+v")}));
        QVERIFY2(spinUntil([&] { return entry.text() == QString::fromUtf8(users); }, 10000),
                 qPrintable(entry.history().join(u'\n')));
        expectOfferedAgain(*before);
        // Still theirs, well past the moment a put-back came.
        QCOMPARE(entry.text(), QString::fromUtf8(users));
    }

    // The user presses a key while Qorvel verifies the selection it corrects (the entry answers that
    // Copy 450 ms late): nothing is pasted, and the outcome says that the user stopped it, not that a
    // selection changed. As its sentence says, the correction is kept: the key pressed again on the
    // same text pastes it.
    void keyWhileTheCorrectionIsVerifiedStopsItAsTheUsers()
    {
        ForeignClipboardOwner foreign;
        QVERIFY(foreign.startXclip(users));
        const auto before = readClipboardOffer();
        QVERIFY(before);
        SlowGtkEntry entry;
        QVERIFY(entry.start(original, 0, {0, 450, 0}));
        const auto selectAllAndCorrect = [] {
            if (!xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")}))
                return false;
            // Until the entry shows its selection to accessibility.
            QTest::qWait(300);
            return xdotool({QStringLiteral("key"), QStringLiteral("105")});
        };

        const int ended = m_app.endedCorrections();
        QVERIFY(selectAllAndCorrect());
        QVERIFY2(spinUntil([&] { return entry.copies() >= 2; }, 20000), "no verification Copy");
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("End")}));
        QVERIFY2(spinUntil([&] { return m_app.endedCorrections() > ended; }, 30000), "the correction never ended");
        // The reason whose sentence is "Stopped: you typed or clicked while Qorvel was correcting...".
        QCOMPARE(m_app.lastOutcome(), QStringLiteral("correction_target_changed user_interrupted"));
        QCOMPARE(entry.text(), original);
        expectOfferedAgain(*before);

        QVERIFY(selectAllAndCorrect());
        QVERIFY2(spinUntil([&] { return m_app.endedCorrections() > ended + 1; }, 30000), "the retry never ended");
        QCOMPARE(m_app.lastOutcome(), QStringLiteral("correction_succeeded"));
        QCOMPARE(entry.text(), corrected);
    }

    // Every Copy of the capture answered 8 s after its keystroke, long after the capture gave up: each
    // answer, the field's text, is undone, and the user's clipboard stays.
    void copyAnsweredLateDoesNotStay()
    {
        ForeignClipboardOwner foreign;
        QVERIFY(foreign.startXclip(users));
        const auto before = readClipboardOffer();
        QVERIFY(before);
        SlowGtkEntry entry;
        QVERIFY(entry.start(original, 0, {8000}));

        QVERIFY2(correct(), "the correction never ended");
        // A machine loaded enough to stretch the capture past an answer takes that answer.
        if (m_app.lastOutcome() != QLatin1String("correction_capture_unavailable copy_unanswered"))
            qInfo("the capture ended otherwise: %s", qPrintable(m_app.lastOutcome()));
        QVERIFY(entry.copies() >= 1);
        QVERIFY2(spinUntil([&] { return entry.answeredCopies() >= entry.copies(); }, 60000),
                 qPrintable(QStringLiteral("%1 of %2 answered").arg(entry.answeredCopies()).arg(entry.copies())));
        expectOfferedAgain(*before, 1500);
    }
};

QTEST_MAIN(AppLateReadersTest)
#include "tst_app_late_readers.moc"
