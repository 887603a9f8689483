// A clipboard owner that takes its time, through the whole application (a build whose provider fixes
// "teh" at once) on a busy machine: the owner converts each of three 24 MB images for 15 s before its
// first byte, working the processor as GTK 3 does, beside a busy loop on every core the session has.
// Every type comes back byte for byte, and Qorvel's interface answers all the while.
#include "AppUnderTest.h"
#include "BusyMachine.h"
#include "ClipboardProbe.h"
#include "ForeignClipboard.h"
#include "TargetApp.h"
#include "ZenityEntry.h"

#include <QTemporaryDir>
#include <QTest>

using namespace qorvel::test;

class AppSlowClipboardOwnerTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    AppUnderTest m_app{m_root.path(), QStringLiteral("Qorvel"), QStringLiteral(QORVEL_PRODUCTION_BUNDLE_ID)};

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_app.start(QStringLiteral(QORVEL_FAKE_PROVIDER_APP_PATH))); }
    void cleanupTestCase() { QVERIFY(m_app.stop()); }

    void everyTypeComesBackWhileTheInterfaceAnswers()
    {
        QTemporaryDir folder;
        ForeignClipboardOwner owner;
        QVERIFY(owner.startBusyLargeImage(folder.path(), 15000));
        ZenityEntry entry;
        QVERIFY(entry.start(QStringLiteral("the dog and teh cat")));
        BusyMachine busy;
        QVERIFY(busy.start());

        const int ended = m_app.endedCorrections();
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("105")}));
        // While the owner converts its first image, the interface answers.
        const auto converting = [&] { return owner.progress().contains(QStringLiteral("converting image/bmp")); };
        QVERIFY2(spinUntil(converting, 30000), qPrintable(owner.progress().join(u'\n')));
        QVERIFY(m_app.answers(5000));
        QVERIFY2(!owner.progress().contains(QStringLiteral("converted image/bmp")), qPrintable(owner.progress().join(u'\n')));
        QCOMPARE(m_app.endedCorrections(), ended);

        // Each type is converted in turn, 15 s each and more on a busy machine.
        QVERIFY2(spinUntil([&] { return m_app.endedCorrections() > ended; }, 240000), "the correction never ended");
        QCOMPARE(m_app.lastOutcome(), QStringLiteral("correction_succeeded"));
        QCOMPARE(entry.acceptedText(), std::optional<QString>(QStringLiteral("the dog and the cat")));
        const auto after = readClipboardOffer();
        QVERIFY(after);
        QVERIFY2(*after == owner.offered(),
                 QByteArray("before:\n" + owner.offered().describe() + "\nafter:\n" + after->describe()).constData());
    }
};

QTEST_MAIN(AppSlowClipboardOwnerTest)
#include "tst_app_slow_clipboard_owner.moc"
