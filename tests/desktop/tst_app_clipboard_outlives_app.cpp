// The user's clipboard outlives the application. After a correction Qorvel itself offers the
// user's content again (its first owner, xclip or a plain X client, has gone); when Qorvel ends, it
// hands that content to the session's clipboard manager, so the clipboard still reads it byte for
// byte. Ended by SIGTERM (as the session ends it, and as the tray's Quit does: both quit the event
// loop) after a correction, and in the middle of one at several moments: the field then holds the
// text as it was or the whole correction, never a change half made.
#include "AppUnderTest.h"
#include "ClipboardManager.h"
#include "ClipboardProbe.h"
#include "ForeignClipboard.h"
#include "SlowGtkEntry.h"
#include "TargetApp.h"

#include <QTemporaryDir>
#include <QTest>

using namespace qorvel::test;

class AppClipboardOutlivesAppTest : public QObject {
    Q_OBJECT

    // The clipboard's content after the application has ended, compared with `before` byte for byte
    // (the manager lists its own meta-targets).
    static void compareAfterExit(const ClipboardOffer &before)
    {
        const std::optional<ClipboardOffer> after = settledClipboardOffer(500, 10000);
        QVERIFY2(after, "nobody offers the clipboard after the application ended");
        QVERIFY2(after->bytes == before.bytes,
                 QByteArray("before:\n" + before.describe() + "\nafter:\n" + after->describe()).constData());
    }

    struct Session {
        QTemporaryDir root;
        AppUnderTest app{root.path(), QStringLiteral("Qorvel"), QStringLiteral(QORVEL_PRODUCTION_BUNDLE_ID)};
        ClipboardManager manager;
        QTemporaryDir folder;
        ForeignClipboardOwner foreign;
        TargetApp target;
    };

    // The user's clipboard (`owner`: xclip's text, or text, HTML and an image), the session's
    // manager, the application, and the target's field holding `text` with the caret at its end.
    static void start(Session &s, const QString &owner, const QString &text, ClipboardOffer &before)
    {
        QVERIFY(s.manager.start(QStringLiteral("session"), false));
        QVERIFY(owner == QLatin1String("xclip") ? s.foreign.startXclip("KNOWN caf\xc3\xa9")
                                                : s.foreign.startRich(s.folder.path()));
        const auto offer = readClipboardOffer();
        QVERIFY(offer && !offer->bytes.isEmpty());
        before = *offer;
        QVERIFY(s.app.start(QStringLiteral(QORVEL_FAKE_PROVIDER_APP_PATH)));
        QVERIFY(s.target.start());
        QVERIFY(s.target.setText(QStringLiteral("editor"), text));
        QVERIFY(s.target.command("focus editor"));
        QVERIFY(s.target.waitForFocus(QStringLiteral("editor")));
        QVERIFY(s.target.command(QStringLiteral("cursor editor %1").arg(text.size()).toUtf8()));
    }

private Q_SLOTS:
    void keptAfterACorrection_data()
    {
        QTest::addColumn<QString>("owner");
        QTest::newRow("text") << QStringLiteral("xclip");
        QTest::newRow("text + html + image") << QStringLiteral("rich");
    }
    void keptAfterACorrection()
    {
        QFETCH(QString, owner);
        Session s;
        ClipboardOffer before;
        start(s, owner, QStringLiteral("the dog and teh cat"), before);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("105")}));
        QVERIFY(s.target.waitForText(QStringLiteral("editor"), QStringLiteral("the dog and the cat"), 20000));
        // The correction put the user's content back: Qorvel offers it now, its first owner gone.
        const std::optional<ClipboardOffer> restored = waitForOfferAgain(before);
        QVERIFY(restored && restored->bytes == before.bytes);
        QVERIFY(s.app.stop());
        compareAfterExit(before);
    }

    // The end comes at a moment of the correction: copying, asking, verifying or pasting.
    void endedInTheMiddleOfACorrection_data()
    {
        QTest::addColumn<int>("afterMs");
        for (const int ms : {0, 30, 80, 150, 250, 400})
            QTest::newRow(qPrintable(QStringLiteral("%1 ms after the key").arg(ms))) << ms;
    }
    void endedInTheMiddleOfACorrection()
    {
        QFETCH(int, afterMs);
        const QString original = QStringLiteral("teh cat and teh dog sat by teh door");
        const QString corrected = QStringLiteral("the cat and the dog sat by the door");
        Session s;
        ClipboardOffer before;
        start(s, QStringLiteral("xclip"), original, before);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("105")}));
        spinUntil([] { return false; }, afterMs);
        QVERIFY2(s.app.stop(), "the application did not end cleanly");
        // Whatever a late paste of ours would still do has happened by now.
        spinUntil([] { return false; }, 1500);
        const QString field = s.target.text(QStringLiteral("editor"));
        QVERIFY2(field == original || field == corrected, qPrintable(s.target.history().join(QLatin1Char('\n'))));
        compareAfterExit(before);
    }

    // The end comes while the field's application has not yet answered the capture's Copy (a GTK entry
    // that answers it 800 ms late): its answer, the field's text, comes as Qorvel ends, and is not what
    // the clipboard holds after.
    void endedBeforeTheFieldAnsweredACopy()
    {
        const QString original = QStringLiteral("teh cat and teh dog");
        QTemporaryDir root;
        AppUnderTest app{root.path(), QStringLiteral("Qorvel"), QStringLiteral(QORVEL_PRODUCTION_BUNDLE_ID)};
        ClipboardManager manager;
        QVERIFY(manager.start(QStringLiteral("session"), false));
        ForeignClipboardOwner foreign;
        QVERIFY(foreign.startXclip("KNOWN caf\xc3\xa9"));
        const auto before = readClipboardOffer();
        QVERIFY(before && !before->bytes.isEmpty());
        QVERIFY(app.start(QStringLiteral(QORVEL_FAKE_PROVIDER_APP_PATH)));
        SlowGtkEntry entry;
        QVERIFY(entry.start(original, 0, {800}));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("105")}));
        QVERIFY2(spinUntil([&] { return entry.copies() > 0; }, 10000), "no Copy reached the entry");
        QVERIFY2(app.stop(), "the application did not end cleanly");
        QVERIFY2(spinUntil([&] { return entry.answeredCopies() > 0; }, 10000), "the entry never answered the Copy");
        QCOMPARE(entry.text(), original);
        compareAfterExit(*before);
    }
};

QTEST_MAIN(AppClipboardOutlivesAppTest)
#include "tst_app_clipboard_outlives_app.moc"
