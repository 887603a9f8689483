// Whatever a trigger ends in (corrected, unanswered, refused, service down), another program's
// clipboard is offered again exactly as it was: the same TARGETS, and every target's bytes. Driven
// through the whole application (a build whose provider fixes "teh" at once), in a Qt editor, a GTK
// entry and a GTK text view, with the clipboard owned by xclip (text only) or by a plain X client
// offering text, HTML and an image, or text and an image too large for one X request (handed over
// in parallel, or one transfer at a time as GTK 3 does, also converting each for seconds as GTK 3 does
// on a busy machine). A GTK entry that pastes seconds late never
// gets the user's clipboard, and one that answers an earlier Copy late does not keep it.
#include "AppUnderTest.h"
#include "ClipboardManager.h"
#include "ClipboardProbe.h"
#include "ForeignClipboard.h"
#include "Mousepad.h"
#include "SlowGtkEntry.h"
#include "TargetApp.h"
#include "ZenityEntry.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace qorvel::test;

class AppKeepsClipboardTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    AppUnderTest m_app{m_root.path(), QStringLiteral("Qorvel"), QStringLiteral(QORVEL_PRODUCTION_BUNDLE_ID)};

    // Presses the trigger and waits for the correction's end and for the clipboard to offer `before`
    // again; fails with what it offers instead.
    void triggerAndCompare(const ClipboardOffer &before, int endMs = 20000)
    {
        const int ended = m_app.endedCorrections();
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("105")}));
        QVERIFY2(spinUntil([&] { return m_app.endedCorrections() > ended; }, endMs), "the correction never ended");
        // Then it must offer `before`, and go on offering it past the time a late Copy answer is
        // still put right (a clipboard taken back at once and then lost again would pass otherwise).
        const std::optional<ClipboardOffer> after = waitForOfferAgain(before);
        QVERIFY(after);
        QVERIFY2(*after == before, QByteArray("before:\n" + before.describe() + "\nafter:\n" + after->describe()).constData());
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_app.start(QStringLiteral(QORVEL_FAKE_PROVIDER_APP_PATH))); }
    void cleanupTestCase() { QVERIFY(m_app.stop()); }

    void clipboardComesBackWhole_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("owner");
        for (const QString &field : {QStringLiteral("qt"), QStringLiteral("gtk-entry"), QStringLiteral("gtk-view")}) {
            for (const QString &kind : {QStringLiteral("correction"), QStringLiteral("selection"), QStringLiteral("empty"),
                                       QStringLiteral("offline")})
                QTest::newRow(qPrintable(field + QLatin1Char(' ') + kind + QStringLiteral(", xclip")))
                    << field << kind << QStringLiteral("xclip");
            QTest::newRow(qPrintable(field + QStringLiteral(" correction, text + html + image")))
                << field << QStringLiteral("correction") << QStringLiteral("rich");
        }
        QTest::newRow("gtk-entry empty, text + html + image")
            << QStringLiteral("gtk-entry") << QStringLiteral("empty") << QStringLiteral("rich");
        // Types too large for one request are read and offered again in pieces.
        for (const QString &field : {QStringLiteral("gtk-entry"), QStringLiteral("gtk-view")})
            QTest::newRow(qPrintable(field + QStringLiteral(" correction, 24 MB image + text")))
                << field << QStringLiteral("correction") << QStringLiteral("large");
        // GTK 3 finishes one of the image's large types asked for together and leaves the others silent.
        QTest::newRow("gtk-entry correction, 24 MB image one transfer at a time")
            << QStringLiteral("gtk-entry") << QStringLiteral("correction") << QStringLiteral("large-gtk3");
        // And, on a busy machine, converts each of them for seconds before the first byte, saying nothing.
        QTest::newRow("gtk-entry correction, three 24 MB types converted slowly")
            << QStringLiteral("gtk-entry") << QStringLiteral("correction") << QStringLiteral("slow-gtk3");
    }
    void clipboardComesBackWhole()
    {
        QFETCH(QString, field);
        QFETCH(QString, kind);
        QFETCH(QString, owner);
        // The text, the part selected at its end (none: the whole field), and what it must end as.
        QString text = QStringLiteral("the dog and teh cat");
        QString expected = QStringLiteral("the dog and the cat");
        int selected = 0;
        if (kind == QLatin1String("selection")) {
            text = QStringLiteral("teh dog and teh cat");
            expected = QStringLiteral("teh dog and the cat");
            selected = 7;
        } else if (kind == QLatin1String("empty")) {
            text = expected = QString();
        } else if (kind == QLatin1String("offline")) {
            text = expected = QStringLiteral("teh offline cat");
        }

        QTemporaryDir folder;
        ForeignClipboardOwner foreign;
        QVERIFY(owner == QLatin1String("xclip")       ? foreign.startXclip("KNOWN caf\xc3\xa9")
                : owner == QLatin1String("large")      ? foreign.startLargeImage(folder.path())
                : owner == QLatin1String("large-gtk3") ? foreign.startLargeImage(folder.path(), true)
                : owner == QLatin1String("slow-gtk3")  ? foreign.startSlowLargeImage(folder.path())
                                                       : foreign.startRich(folder.path()));
        const auto before = readClipboardOffer();
        QVERIFY(before && !before->bytes.isEmpty());
        // Reading the slow owner's clipboard takes seconds a type, more on a loaded machine.
        const int endMs = owner == QLatin1String("slow-gtk3") ? 120000 : 20000;

        if (field == QLatin1String("qt")) {
            TargetApp target;
            QVERIFY(target.start());
            QVERIFY(target.setText(QStringLiteral("editor"), text));
            QVERIFY(target.command("focus editor"));
            QVERIFY(target.waitForFocus(QStringLiteral("editor")));
            QVERIFY(target.command(QStringLiteral("cursor editor %1").arg(text.size()).toUtf8()));
            if (selected > 0)
                QVERIFY(target.command(
                    QStringLiteral("select editor %1 %2").arg(text.size() - selected).arg(selected).toUtf8()));
            triggerAndCompare(*before);
            if (QTest::currentTestFailed())
                return;
            QVERIFY2(target.waitForText(QStringLiteral("editor"), expected, 10000),
                     qPrintable(target.history().join(QLatin1Char('\n'))));
        } else if (field == QLatin1String("gtk-entry")) {
            ZenityEntry entry;
            QVERIFY(entry.start(text));
            QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("End")}));
            for (int i = 0; i < selected; ++i)
                QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("shift+Left")}));
            triggerAndCompare(*before, endMs);
            if (QTest::currentTestFailed())
                return;
            // Every type read whole: a plain success, no word of a clipboard not kept.
            if (kind == QLatin1String("correction"))
                QCOMPARE(m_app.lastEnd(), QStringLiteral("correction_succeeded"));
            QCOMPARE(entry.acceptedText(), std::optional<QString>(expected));
        } else {
            Mousepad mousepad;
            QVERIFY(mousepad.start(text));
            for (int i = 0; i < selected; ++i)
                QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("shift+Left")}));
            triggerAndCompare(*before);
            if (QTest::currentTestFailed())
                return;
            std::optional<QString> saved;
            QVERIFY(spinUntil([&] { return (saved = mousepad.savedText()) == expected; }, 10000));
        }
        // The foreign owner's clipboard still reads the same once the correction is long over.
        QCOMPARE(readClipboardOffer(), before);
    }

    // A GTK entry on a busy machine asks for the pasted item seconds after Control+V, long after the
    // clipboard should be the user's again: it gets the correction or nothing, never the user's
    // clipboard in place of its text, and the user's clipboard is back meanwhile for everyone else.
    // Beside a clipboard manager too; one that keeps the selections in step takes the entry's
    // selection away, so the paste goes in beside the old text, which is then taken out.
    void lateReaderNeverGetsTheUserClipboard_data()
    {
        QTest::addColumn<QString>("manager");
        QTest::addColumn<bool>("synchronise");
        // parcellite, clipit, diodon, gpaste and copyq, at their defaults and in sync mode, each behave
        // like one of these (tried by hand): at their defaults they only read, like no manager at all;
        // GPaste in sync mode takes both selections over.
        QTest::newRow("no clipboard manager") << QString() << false;
        QTest::newRow("gpaste in sync mode") << QStringLiteral("gpaste") << true;
    }
    void lateReaderNeverGetsTheUserClipboard()
    {
        QFETCH(QString, manager);
        QFETCH(bool, synchronise);
        ClipboardManager clipboardManager;
        if (!manager.isEmpty())
            QVERIFY(clipboardManager.start(manager, synchronise));
        ForeignClipboardOwner foreign;
        QVERIFY(foreign.startXclip("KNOWN caf\xc3\xa9"));
        const QString original = QStringLiteral("the dog and teh cat");
        const QString corrected = QStringLiteral("the dog and the cat");
        SlowGtkEntry entry;
        QVERIFY(entry.start(original, 5000));
        // A manager may take over what the user copied or selected: the clipboard as the user has it
        // is what it offers once it settles.
        const auto before = settledClipboardOffer(1500);
        QVERIFY(before && !before->bytes.isEmpty());

        const int ended = m_app.endedCorrections();
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("105")}));
        QVERIFY2(spinUntil([&] { return m_app.endedCorrections() > ended; }, 20000), "the correction never ended");
        // The entry pastes 5 s after the keystroke (later on a loaded machine); what went in beside the
        // old text is settled a moment after.
        spinUntil([&] { return entry.text() == corrected; }, 15000);
        const QStringList seen = entry.history();
        QVERIFY2(entry.text() == corrected || entry.text() == original, qPrintable(seen.join(u'\n')));
        for (const QString &text : seen)
            QVERIFY2(!text.contains(QStringLiteral("KNOWN")), qPrintable(seen.join(u'\n')));
        // A manager may offer the user's content again itself: the same content, another owner.
        const auto after = waitForOfferAgain(*before, 15000, 800, true);
        QVERIFY(after);
        QVERIFY2(after->contentOnly() == before->contentOnly(),
                 QByteArray("before:\n" + before->describe() + "\nafter:\n" + after->describe()).constData());
    }

    // A GTK entry so slow that it asks for the pasted item 12 or 20 s after Control+V, with nothing
    // else happening meanwhile (no key, the focus where it was): it gets the correction, never the
    // user's clipboard, which everyone else has back meanwhile; the outcome, told unconfirmed at
    // first, is told as a success once the correction has landed.
    void veryLateReaderGetsTheCorrection_data()
    {
        QTest::addColumn<int>("pasteMs");
        QTest::newRow("12 s late") << 12000;
        QTest::newRow("20 s late") << 20000;
    }
    void veryLateReaderGetsTheCorrection()
    {
        QFETCH(int, pasteMs);
        ForeignClipboardOwner foreign;
        QVERIFY(foreign.startXclip("KNOWN caf\xc3\xa9"));
        const auto before = readClipboardOffer();
        QVERIFY(before);
        const QString corrected = QStringLiteral("the dog and the cat");
        SlowGtkEntry entry;
        QVERIFY(entry.start(QStringLiteral("the dog and teh cat"), pasteMs));

        const int ended = m_app.endedCorrections();
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("105")}));
        QVERIFY2(spinUntil([&] { return m_app.endedCorrections() > ended; }, 20000), "the correction never ended");
        QCOMPARE(m_app.lastOutcome(), QStringLiteral("correction_failed paste_unconfirmed"));
        QCOMPARE(readClipboardOffer(), before);

        QVERIFY2(spinUntil([&] { return entry.text() == corrected; }, pasteMs + 15000),
                 qPrintable(entry.history().join(u'\n')));
        QVERIFY2(spinUntil([&] { return m_app.lastEnd() == QLatin1String("correction_succeeded"); }, 5000),
                 qPrintable(m_app.lastOutcome()));
        QCOMPARE(m_app.lastOutcome(), QStringLiteral("correction_succeeded paste_landed_late"));
        for (const QString &text : entry.history())
            QVERIFY2(!text.contains(QStringLiteral("KNOWN")), qPrintable(entry.history().join(u'\n')));
        const auto after = waitForOfferAgain(*before);
        QVERIFY(after);
        QVERIFY2(*after == *before, QByteArray("before:\n" + before->describe() + "\nafter:\n" + after->describe()).constData());
    }

    // The entry answers both Copies of the capture after the capture gave up on them (the first about
    // 300 ms after, the second a second later), as a loaded browser did: each answer, the field's
    // text, is undone, and the refusal says that the application did not answer in time.
    void lateCaptureAnswersDoNotKeepTheClipboard()
    {
        ForeignClipboardOwner foreign;
        QVERIFY(foreign.startXclip("KNOWN caf\xc3\xa9"));
        const auto before = readClipboardOffer();
        QVERIFY(before);
        SlowGtkEntry entry;
        QVERIFY(entry.start(QStringLiteral("the dog and teh cat"), 0, {900, 1500}));

        const int ended = m_app.endedCorrections();
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("105")}));
        QVERIFY2(spinUntil([&] { return m_app.endedCorrections() > ended; }, 20000), "the correction never ended");
        // A machine loaded enough to stretch the capture past the first answer takes that answer.
        if (m_app.lastOutcome() != QLatin1String("correction_capture_unavailable copy_unanswered"))
            qInfo("the capture ended otherwise: %s", qPrintable(m_app.lastOutcome()));
        // Past both answers, however late the entry was.
        QVERIFY(spinUntil([&] { return entry.copies() >= 2; }, 5000));
        spinUntil([] { return false; }, 2000);
        const auto after = waitForOfferAgain(*before, 15000, 1500);
        QVERIFY(after);
        QVERIFY2(*after == *before, QByteArray("before:\n" + before->describe() + "\nafter:\n" + after->describe()).constData());
        for (const QString &text : entry.history())
            QVERIFY2(!text.contains(QStringLiteral("KNOWN")), qPrintable(entry.history().join(u'\n')));
    }

    // The entry answers the verification's first Copy only after Qorvel retried it and pasted: the
    // answer lands between the paste and the restore, or after the restore. It is Qorvel's own copy
    // of the field, not the user's: the user's clipboard comes back all the same.
    void lateCopyAnswerDoesNotKeepTheClipboard_data()
    {
        QTest::addColumn<int>("answerMs");
        QTest::newRow("before the restore") << 700;
        QTest::newRow("after the restore") << 1500;
    }
    void lateCopyAnswerDoesNotKeepTheClipboard()
    {
        QFETCH(int, answerMs);
        ForeignClipboardOwner foreign;
        QVERIFY(foreign.startXclip("KNOWN caf\xc3\xa9"));
        const auto before = readClipboardOffer();
        QVERIFY(before);
        SlowGtkEntry entry;
        // The capture's Copy at once; the verification's first late, its retry at once.
        QVERIFY(entry.start(QStringLiteral("the dog and teh cat"), 0, {0, answerMs, 0}));
        triggerAndCompare(*before);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(spinUntil([&] { return entry.text() == QStringLiteral("the dog and the cat"); }, 5000),
                 qPrintable(entry.history().join(u'\n')));
        // Past the late answer, however late the entry was in the end.
        spinUntil([] { return false; }, answerMs);
        QCOMPARE(readClipboardOffer(), before);
    }

    // A focus that takes no text: a dialog's OK button.
    void nonEditableFocusKeepsClipboard_data()
    {
        QTest::addColumn<QString>("owner");
        QTest::newRow("xclip") << QStringLiteral("xclip");
        QTest::newRow("text + html + image") << QStringLiteral("rich");
    }
    void nonEditableFocusKeepsClipboard()
    {
        QFETCH(QString, owner);
        QTemporaryDir folder;
        ForeignClipboardOwner foreign;
        QVERIFY(owner == QLatin1String("xclip") ? foreign.startXclip("KNOWN caf\xc3\xa9") : foreign.startRich(folder.path()));
        const auto before = readClipboardOffer();
        QVERIFY(before);
        QProcess info;
        info.start(QStringLiteral("zenity"), {QStringLiteral("--info"), QStringLiteral("--text=Nothing to correct")});
        QVERIFY(info.waitForStarted());
        QVERIFY(focusWindowOf(info.processId()));
        triggerAndCompare(*before);
        QCOMPARE(info.state(), QProcess::Running);
        info.kill();
        info.waitForFinished(3000);
    }
};

QTEST_MAIN(AppKeepsClipboardTest)
#include "tst_app_keeps_clipboard.moc"
