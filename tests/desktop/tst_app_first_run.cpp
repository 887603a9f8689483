// A first run as a new user makes it, with a fresh home folder: the application opens onboarding,
// the keyboard walks its eight steps, the account is created on the local Qorvel service and
// confirmed through the e-mailed link handed over by a second instance, and once onboarding is
// finished one trigger press corrects text in another application through the service.
#include "ClipboardProbe.h"
#include "AppUnderTest.h"
#include "LocalServiceApp.h"
#include "TargetApp.h"

#include "server/LocalQorvelService.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <csignal>

using namespace qorvel;
using namespace qorvel::test;
using server::LocalQorvelService;

namespace {

const QString email = QStringLiteral("hopper@example.com");
const QString password = QStringLiteral("nanosecond wire");
const QString bundleID = QStringLiteral(QORVEL_PRODUCTION_BUNDLE_ID);

bool keys(const QStringList &names)
{
    for (const QString &name : names) {
        if (!xdotool({QStringLiteral("key"), name}))
            return false;
        // Each key lands before the next: the pages change between them.
        spinUntil([] { return false; }, 250);
    }
    return true;
}

} // namespace

class AppFirstRunTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void newUserWalksOnboardingAndCorrects()
    {
        LocalServiceRun run;
        QVERIFY2(run.start(bundleID), qPrintable(run.error));
        LocalQorvelService &service = *run.service;
        const QString &appPath = run.appPath;
        const QProcessEnvironment env = run.environment();
        QVERIFY(!env.isEmpty());
        QProcess app;
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.setProcessEnvironment(env);
        app.start(appPath, {});
        QVERIFY(app.waitForStarted());
        const QString log = run.diagnosticsLog();
        const QString prefsPath = run.preferencesPath();
        auto preference = [&prefsPath](const QString &key) {
            QFile prefs(prefsPath);
            if (!prefs.open(QIODevice::ReadOnly))
                return QJsonValue();
            return QJsonDocument::fromJson(prefs.readAll()).object().value(key).toObject().value(QStringLiteral("value"));
        };

        // The onboarding window comes up at first launch and takes the keyboard.
        QProcess search;
        search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"),
                                                 QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                                 QStringLiteral("Welcome to Qorvel")});
        QVERIFY(spinUntil([&] { return search.state() == QProcess::NotRunning; }, 15000));
        const QString window = QString::fromLatin1(search.readAllStandardOutput()).split(QLatin1Char('\n')).first();
        QVERIFY(!window.isEmpty());
        QVERIFY(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}));
        spinUntil([] { return false; }, 500);

        // Welcome, then the permission (granted with the accessibility bus on), then the account card
        // with the keyboard in its e-mail field: create the account, Return submitting it.
        QVERIFY(keys({QStringLiteral("Return"), QStringLiteral("Return")}));
        QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), email}));
        QVERIFY(keys({QStringLiteral("Tab")}));
        QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), password}));
        QVERIFY(keys({QStringLiteral("Return")}));
        QVERIFY2(spinUntil([&] { return !service.outbox().isEmpty(); }, 20000), "no confirmation e-mail");

        // The link is opened in the browser, whose redirect starts a second instance with the
        // application's link; that instance hands it over and the pending sign-in completes.
        // On a loaded machine the link can come before the application has read the sign-up's reply
        // (the e-mail is sent first): opened again, as a user would, until it signs in.
        QVERIFY(service.confirm(service.outbox().last().link));
        const auto signedIn = [&] { return lastRecord(log, QStringLiteral("session_signed_in")).has_value(); };
        for (int opened = 0; opened < 6 && !signedIn(); ++opened) {
            QProcess second;
            second.setProcessChannelMode(QProcess::ForwardedChannels);
            second.setProcessEnvironment(env);
            second.start(appPath, {QStringLiteral("qorvelvps://email-confirmed")});
            QVERIFY(second.waitForFinished(30000));
            spinUntil(signedIn, 10000);
        }
        QVERIFY2(signedIn(), "not signed in");
        QVERIFY(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}));
        spinUntil([] { return false; }, 500);

        // Account, then modes ("Skip for now"); on the shortcut step the key button has the keyboard:
        // record Right Control (X keycode 105), then press it to correct the sample.
        QVERIFY(keys({QStringLiteral("Return"), QStringLiteral("Return"), QStringLiteral("space"), QStringLiteral("105")}));
        QVERIFY(spinUntil([&] { return preference(QStringLiteral("correctionTriggerPreference")).toString().contains(
                                           QStringLiteral("\"keyCode\":62")); },
                          5000));
        QVERIFY(keys({QStringLiteral("105"), QStringLiteral("Return")}));

        // The selection step: select "leving evrything els untuched" (42 characters in) and correct it.
        QVERIFY(keys({QStringLiteral("ctrl+Home")}));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("10"), QStringLiteral("--repeat"),
                         QStringLiteral("42"), QStringLiteral("Right")}));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("10"), QStringLiteral("--repeat"),
                         QStringLiteral("29"), QStringLiteral("shift+Right")}));
        spinUntil([] { return false; }, 300);
        QVERIFY(keys({QStringLiteral("105"), QStringLiteral("Return"), QStringLiteral("Return"), QStringLiteral("Return")}));
        QVERIFY2(spinUntil([&] { return preference(QStringLiteral("qorvelOnboardingCompletedVersion")).toInt() == 1; },
                           10000),
                 "onboarding did not finish");

        // Monitoring runs now: one press of the recorded trigger corrects text in another application.
        spinUntil([] { return false; }, 1500);
        TargetApp target;
        QVERIFY(target.start());
        const double before = service.availableCredits(email);
        QVERIFY(target.setText(QStringLiteral("editor"), QStringLiteral("I beleive teh cat")));
        QVERIFY(target.command("focus editor"));
        QVERIFY(target.waitForFocus(QStringLiteral("editor")));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("105")}));
        QVERIFY2(target.waitForText(QStringLiteral("editor"), QStringLiteral("I believe the cat"), 15000),
                 qPrintable(target.history().join(QLatin1Char('\n'))));
        QVERIFY(spinUntil([&] { return service.availableCredits(email) < before; }, 5000));

        ::kill(pid_t(app.processId()), SIGTERM);
        QVERIFY(app.waitForFinished(5000));
    }
};

QTEST_MAIN(AppFirstRunTest)
#include "tst_app_first_run.moc"
