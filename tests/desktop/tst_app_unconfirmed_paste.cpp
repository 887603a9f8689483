// A paste that the field never takes (the application reads the correction, then drops it) is told as
// what it is: not confirmed, in the toast and in the log, not as a field that changed. With "Save
// correction history" off, the toast says where the paid correction is instead of the history, and
// what it says holds: the same key again pastes it. Driven through the whole application (a build
// whose provider fixes "teh" at once).
#include "AppUnderTest.h"
#include "ClipboardProbe.h"
#include "TargetApp.h"
#include "ToastMessage.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace qorvel::test;

class AppUnconfirmedPasteTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    AppUnderTest m_app{m_root.path(), QStringLiteral("Qorvel"), QStringLiteral(QORVEL_PRODUCTION_BUNDLE_ID)};

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_app.start(QStringLiteral(QORVEL_FAKE_PROVIDER_APP_PATH),
                            {{QStringLiteral("saveCorrectionHistory"), AppUnderTest::typed(QStringLiteral("bool"), false)}}));
    }
    void cleanupTestCase() { QVERIFY(m_app.stop()); }

    void unconfirmedPasteIsToldAndKeptForARetry()
    {
        TargetApp target;
        QVERIFY(target.startWithLine(QStringLiteral("teh cat sat")));
        QVERIFY(target.command("droppaste line"));

        const int ended = m_app.endedCorrections();
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("105")}));
        QVERIFY2(spinUntil([&] { return m_app.endedCorrections() > ended; }, 30000), "the correction never ended");
        QCOMPARE(m_app.lastEnd(), QStringLiteral("correction_failed"));
        const auto record = lastRecord(m_app.diagnosticsLog(), QStringLiteral("correction_failed"));
        QVERIFY(record);
        QCOMPARE(record->value(QStringLiteral("reason")).toString(), QStringLiteral("paste_unconfirmed"));
        QCOMPARE(target.text(QStringLiteral("line")), QStringLiteral("teh cat sat"));

        QString shown;
        spinUntil([&] { return !(shown = toastMessage()).isEmpty(); }, 5000);
        QCOMPARE(shown, QStringLiteral("Qorvel could not confirm that the correction reached the field. "
                                       "Check the text: if it did not change, try again, your correction is kept."));
        QVERIFY(!QDir(m_root.filePath(QStringLiteral("data/Qorvel"))).exists(QStringLiteral("correction-history.encrypted")));

        // As the toast says: the same key again pastes the correction.
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("105")}));
        QVERIFY2(spinUntil([&] { return m_app.endedCorrections() > ended + 1; }, 30000), "the retry never ended");
        QCOMPARE(m_app.lastEnd(), QStringLiteral("correction_succeeded"));
        QVERIFY(target.waitForText(QStringLiteral("line"), QStringLiteral("the cat sat")));
    }
};

QTEST_MAIN(AppUnconfirmedPasteTest)
#include "tst_app_unconfirmed_paste.moc"
