// The application as users run it, signed in on the local Qorvel service over HTTPS, corrects text in
// another application with one trigger press; with the service stopped it leaves the field and the
// clipboard as they were.
#include "AppUnderTest.h"
#include "ClipboardProbe.h"
#include "ForeignClipboard.h"
#include "LocalServiceApp.h"
#include "Mousepad.h"
#include "TargetApp.h"

#include "server/LocalQorvelService.h"
#include "server/ApplicationInfoPlist.h"
#include "server/corrections/Corrections.h"

#include <QDateTime>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <csignal>

using namespace qorvel;
using namespace qorvel::test;
using server::LocalQorvelService;

namespace {

const QString email = QStringLiteral("grace@example.com");
const QString password = QStringLiteral("compiler pioneer");
const QString bundleID = QStringLiteral(QORVEL_PRODUCTION_BUNDLE_ID);

} // namespace

class AppCorrectsWithServiceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void signedInApplicationCorrectsThroughTheService()
    {
        // The application as built, beside an Info.plist that points it at the service.
        LocalServiceRun run;
        QVERIFY2(run.start(bundleID), qPrintable(run.error));
        std::unique_ptr<LocalQorvelService> &service = run.service;

        // A real sign-up, its confirmation link, then the sign-in that stores the session in the
        // session's keyring, where the application finds it.
        TestBackendAccount account(service->authUrl(), service->caCertificates(), bundleID);
        QCOMPARE(await(account.auth->signUp(email, password)), std::optional<bool>(false)); // awaits its confirmation
        QCOMPARE(service->outbox().size(), 1);
        QVERIFY(service->confirm(service->outbox().first().link));
        QCOMPARE(await(account.auth->signIn(email, password)), std::optional<bool>(true));
        QVERIFY(account.store.loadSession());

        // The "Fast" speed, so the charge is known.
        AppUnderTest app(run.root.path(), QStringLiteral("QorvelVPS"), bundleID);
        QVERIFY(app.start(run.appPath, {{QStringLiteral("qorvelCloudModel"),
                                     AppUnderTest::typed(QStringLiteral("string"), QStringLiteral("fast"))}}));
        const QString log = app.diagnosticsLog();

        // Another program's clipboard, text only, is offered again as it was after the correction.
        ForeignClipboardOwner xclip;
        QVERIFY(xclip.startXclip("KNOWN caf\xc3\xa9"));
        const auto textOnly = readClipboardOffer();
        QVERIFY(textOnly);

        TargetApp target;
        QVERIFY(target.start());
        const double before = service->availableCredits(email);
        QVERIFY(target.setText(QStringLiteral("editor"), QStringLiteral("I beleive teh cat")));
        QVERIFY(target.command("focus editor"));
        QVERIFY(target.waitForFocus(QStringLiteral("editor")));
        // The default trigger: one press of Right Control.
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("105")}));
        QVERIFY2(target.waitForText(QStringLiteral("editor"), QStringLiteral("I believe the cat"), 15000),
                 qPrintable(target.history().join(QLatin1Char('\n'))));
        const double charged =
            double(server::Corrections::priceMicroCredits(QStringLiteral("fast"), 17)) / 1e6;
        QVERIFY(spinUntil([&] { return qFuzzyCompare(service->availableCredits(email), before - charged); }, 5000));
        const auto afterCorrection = waitForOfferAgain(*textOnly);
        QVERIFY2(afterCorrection == textOnly,
                 afterCorrection ? afterCorrection->describe().constData() : "the clipboard could not be read");

        // What users noticed: a fragment selected inside a sentence keeps its small first letter, and a
        // double letter typed once becomes the word meant, not a shorter one. Each trigger waits for the
        // correction before it to be recorded.
        const auto succeeded = [&log] {
            QFile file(log);
            return file.open(QIODevice::ReadOnly) ? int(file.readAll().count("\"correction_succeeded\"")) : 0;
        };
        QVERIFY(spinUntil([&] { return succeeded() == 1; }, 10000));
        QVERIFY(target.setText(QStringLiteral("editor"), QStringLiteral("I wrote only thiss one. Then no erors, hapy")));
        QVERIFY(target.command("select editor 8 15"));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("105")}));
        QVERIFY2(target.waitForText(QStringLiteral("editor"), QStringLiteral("I wrote only this one. Then no erors, hapy"), 15000),
                 qPrintable(target.history().join(QLatin1Char('\n'))));
        QVERIFY(spinUntil([&] { return succeeded() == 2; }, 10000));
        QVERIFY(target.command("select editor 23 19"));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("105")}));
        QVERIFY2(target.waitForText(QStringLiteral("editor"), QStringLiteral("I wrote only this one. Then no errors, happy"), 15000),
                 qPrintable(target.history().join(QLatin1Char('\n'))));

        // A Debian GTK editor: Mousepad, on a file it saves when asked.
        {
            Mousepad mousepad;
            QVERIFY(mousepad.start(QStringLiteral("I beleive teh cat")));
            const double beforeGtk = service->availableCredits(email);
            QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("105")}));
            QVERIFY(spinUntil([&] { return service->availableCredits(email) < beforeGtk; }, 15000));
            // Saving is a key press, which the correction would take for the user's typing: save only
            // once it has ended, and until its paste has landed.
            QVERIFY(spinUntil([&] { return succeeded() == 4; }, 15000));
            std::optional<QString> saved;
            QVERIFY2(spinUntil([&] { return (saved = mousepad.savedText(1000)) == QStringLiteral("I believe the cat"); }, 20000),
                     qPrintable(saved.value_or(QStringLiteral("(unreadable)"))));
            QVERIFY(qFuzzyCompare(service->availableCredits(email), beforeGtk - charged));
        }

        // The service stops: the field stays, the clipboard (text, HTML and an image of a plain X
        // client) comes back, the sentence of a service that is not running is shown.
        service.reset();
        ForeignClipboardOwner rich;
        QVERIFY(rich.startRich(run.root.path()));
        const auto richOffer = readClipboardOffer();
        QVERIFY(richOffer && richOffer->bytes.size() == 3);
        QVERIFY(target.setText(QStringLiteral("editor"), QStringLiteral("teh dog")));
        QVERIFY(target.command("focus editor"));
        QVERIFY(target.waitForFocus(QStringLiteral("editor")));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("105")}));
        QVERIFY(spinUntil([&] { return lastRecord(log, QStringLiteral("correction_failed")).has_value(); }, 15000));
        const QJsonObject failed = *lastRecord(log, QStringLiteral("correction_failed"));
        // The reason of a refused connection; to the service on this computer, its sentence says that
        // the local Qorvel service is not running.
        QCOMPARE(failed.value(QStringLiteral("reason")).toString(), QStringLiteral("network_unreachable"));
        const auto afterFailure = waitForOfferAgain(*richOffer);
        QVERIFY2(afterFailure == richOffer,
                 afterFailure ? afterFailure->describe().constData() : "the clipboard could not be read");
        QCOMPARE(target.text(QStringLiteral("editor")), QStringLiteral("teh dog"));

        QVERIFY(app.stop());
    }
};

QTEST_MAIN(AppCorrectsWithServiceTest)
#include "tst_app_corrects_with_service.moc"
