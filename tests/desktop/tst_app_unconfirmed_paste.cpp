// A paste that the field never takes (the application reads the correction, then drops it) is told as
// what it is: not confirmed, in the toast and in the log, not as a field that changed. With "Save
// correction history" off, the toast says where the paid correction is instead of the history, and
// what it says holds: the same key again pastes it. Driven through the whole application (a build
// whose provider fixes "teh" at once).
#include "AppUnderTest.h"
#include "ClipboardProbe.h"
#include "TargetApp.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <atspi/atspi.h>

using namespace qorvel::test;

namespace {

// The description of the first accessible object under `node` named `name`, searched depth first;
// empty when there is none.
QString descriptionOf(AtspiAccessible *node, const QString &name, int depth = 0)
{
    if (depth > 30)
        return {};
    QString found;
    const int count = atspi_accessible_get_child_count(node, nullptr);
    for (int i = 0; i < count && found.isEmpty(); ++i) {
        AtspiAccessible *child = atspi_accessible_get_child_at_index(node, i, nullptr);
        if (!child)
            continue;
        gchar *childName = atspi_accessible_get_name(child, nullptr);
        if (childName && QString::fromUtf8(childName) == name) {
            gchar *description = atspi_accessible_get_description(child, nullptr);
            found = QString::fromUtf8(description ? description : "");
            g_free(description);
        } else {
            found = descriptionOf(child, name, depth + 1);
        }
        g_free(childName);
        g_object_unref(child);
    }
    return found;
}

// The message of the failure the toast shows now, read over the accessibility bus as a screen reader
// would.
QString toastMessage()
{
    AtspiAccessible *desktop = atspi_get_desktop(0);
    atspi_accessible_set_cache_mask(desktop, ATSPI_CACHE_NONE);
    const QString found = descriptionOf(desktop, QStringLiteral("Correction failed"));
    g_object_unref(desktop);
    return found;
}

} // namespace

class AppUnconfirmedPasteTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    AppUnderTest m_app{m_root.path(), QStringLiteral("Qorvel"), QStringLiteral(QORVEL_PRODUCTION_BUNDLE_ID)};

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(atspi_init() <= 1);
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
