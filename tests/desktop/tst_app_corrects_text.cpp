#include "AppUnderTest.h"
#include "ClipboardProbe.h"
#include "TargetApp.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace qorvel::test;

// The running application, past a completed onboarding, corrects text in another application when
// its trigger is pressed (a build whose provider fixes "teh", since no service is reachable here).
class AppCorrectsTextTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void triggerInTargetCorrectsTextThroughTheRunningApplication()
    {
        QTemporaryDir root;
        AppUnderTest app(root.path(), QStringLiteral("Qorvel"), QStringLiteral(QORVEL_PRODUCTION_BUNDLE_ID));
        QVERIFY(app.start(QStringLiteral(QORVEL_FAKE_PROVIDER_APP_PATH)));

        TargetApp target;
        QVERIFY(target.start());
        QVERIFY(target.setText(QStringLiteral("editor"), QStringLiteral("teh cat")));
        QVERIFY(target.command("focus editor"));
        QVERIFY(target.waitForFocus(QStringLiteral("editor")));

        // The default trigger: one press of Right Control (raw keycode, see the key monitor tests).
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("105")}));
        QVERIFY2(target.waitForText(QStringLiteral("editor"), QStringLiteral("the cat"), 10000),
                 qPrintable(target.history().join(QLatin1Char('\n'))));

        QVERIFY(app.stop());
    }
};

QTEST_MAIN(AppCorrectsTextTest)
#include "tst_app_corrects_text.moc"
