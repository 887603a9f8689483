#include "TargetApp.h"

#include <QTest>

using namespace qorvel::test;

// The harness itself: the target starts under the session's display and reports what is typed.
class TargetSmokeTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void typedKeysReachTheFocusedField()
    {
        TargetApp target;
        QVERIFY(target.start());
        QVERIFY(target.command("focus editor"));
        QVERIFY(target.waitForFocus(QStringLiteral("editor")));
        QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("teh cat")}));
        QVERIFY(target.waitForText(QStringLiteral("editor"), QStringLiteral("teh cat")));
        QVERIFY(target.setText(QStringLiteral("line"), QStringLiteral("héllo")));
        QVERIFY(target.waitForText(QStringLiteral("line"), QStringLiteral("héllo")));
    }
};

QTEST_GUILESS_MAIN(TargetSmokeTest)
#include "tst_target_smoke.moc"
