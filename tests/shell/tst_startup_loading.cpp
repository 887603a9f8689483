#include "Artefacts.h"
#include "accounts/QorvelAuthService.h"
#include "capture/InputPermissionCoordinator.h"
#include "cloud/QorvelCloudService.h"
#include "core/MainBundle.h"
#include "shell/StartupLoadingPresentation.h"
#include "shell/StartupLoadingView.h"
#include "ui/QorvelPalette.h"

#include "FakeInputPermission.h"
#include "VirtualTime.h"
#include "fakes/InertCloud.h"

#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTest>

using namespace qorvel;
using qorvel::test::drainEvents;
namespace P = qorvel::StartupLoadingPresentation;

Q_DECLARE_METATYPE(qorvel::StartupStatusState)

namespace {

// The services as their own operations would change them.
class TestAuthService : public QorvelAuthService {
public:
    explicit TestAuthService(bool signedIn)
        : QorvelAuthService(Dependencies{[signedIn] { return signedIn ? std::optional(session()) : std::nullopt; }})
    {
    }
    static QorvelAuthSession session()
    {
        return QorvelAuthSession{QStringLiteral("token"), std::nullopt, std::nullopt, QStringLiteral("user-1"),
                                 QStringLiteral("ada@example.com"), std::nullopt};
    }
    void signIn() { setSession(session()); }
    void signOut() { setSession(std::nullopt); }
};

class TestCloudService : public QorvelCloudService {
public:
    TestCloudService() : QorvelCloudService(test::inertCloudDependencies()) {}
    using QorvelCloudService::setLoadingError;
};


// One loading view over scripted services, counting dismissals.
struct Loading {
    Loading(bool signedIn, bool trusted) : auth(signedIn), permission(trusted)
    {
        view = std::make_unique<StartupLoadingView>(cloud, auth, [this] { ++dismissals; }, permission, time);
    }
    void show()
    {
        view->show();
        drainEvents();
    }
    QString text(const char *name) const { return view->findChild<QLabel *>(QLatin1String(name))->text(); }
    QPushButton *button(const char *name) const { return view->findChild<QPushButton *>(QLatin1String(name)); }
    QPushButton *permissionAction() const { return button("permissionActionButton"); }
    QString footer() const { return button("startupLoadingFooterButton")->text(); }
    void activateApplication() { QMetaObject::invokeMethod(view.get(), "applicationBecameActive"); }

    test::VirtualTime time;
    TestCloudService cloud;
    TestAuthService auth;
    test::FakeInputPermission permission;
    std::unique_ptr<StartupLoadingView> view;
    int dismissals = 0;
};

const QString requirement = QStringLiteral("Required to detect the shortcut, copy, and replace text");

} // namespace

class TestStartupLoading : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { m_bundle = MainBundle::shared(); }
    void cleanup() { MainBundle::setShared(m_bundle); }

    void engineRow_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("configured");
        QTest::addColumn<bool>("loadingError");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<StartupStatusState>("state");
        QTest::newRow("ready") << true << true << false << "Cloud Fast configured" << StartupStatusState::ready;
        QTest::newRow("cloud error beside a configured engine")
            << true << true << true << "Cloud Fast configured" << StartupStatusState::error;
        QTest::newRow("endpoint missing") << true << false << false << "Cloud Fast unavailable"
                                          << StartupStatusState::attention;
        QTest::newRow("endpoint missing, cloud error")
            << true << false << true << "Cloud Fast unavailable" << StartupStatusState::error;
        QTest::newRow("signed out") << false << true << false << "Sign in in Settings" << StartupStatusState::attention;
        QTest::newRow("signed out, cloud error") << false << true << true << "Sign in in Settings"
                                                 << StartupStatusState::error;
        QTest::newRow("signed out, no endpoint")
            << false << false << false << "Sign in in Settings" << StartupStatusState::attention;
    }
    void engineRow()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, configured);
        QFETCH(bool, loadingError);
        QFETCH(QString, detail);
        QFETCH(StartupStatusState, state);
        QCOMPARE(P::engineStatusDetail(signedIn, configured), detail);
        QCOMPARE(P::engineStatusState(loadingError, configured, signedIn), state);
    }

    void statusIcons()
    {
        QCOMPARE(P::statusIcon(StartupStatusState::ready),
                 (P::StatusIcon{QorvelSymbol::checkmarkCircleFill, QorvelPalette::green()}));
        QCOMPARE(P::statusIcon(StartupStatusState::attention),
                 (P::StatusIcon{QorvelSymbol::exclamationmarkCircleFill, QorvelPalette::orange()}));
        QCOMPARE(P::statusIcon(StartupStatusState::error),
                 (P::StatusIcon{QorvelSymbol::xmarkCircleFill, QorvelPalette::red()}));
        QCOMPARE(P::permissionState(true), StartupStatusState::ready);
        QCOMPARE(P::permissionState(false), StartupStatusState::attention);
        QCOMPARE(P::permissionDetail(true, requirement), QStringLiteral("Permission active"));
        QCOMPARE(P::permissionDetail(false, requirement), requirement);
        QCOMPARE(P::permissionNote(QStringLiteral("QorvelVPS")),
                 QStringLiteral("This permission applies specifically to QorvelVPS."));
    }

    void footerAndDismissal_data()
    {
        QTest::addColumn<bool>("configured");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QString>("footer");
        QTest::addColumn<bool>("dismiss");
        QTest::newRow("all in place") << true << true << true << "Close" << true;
        QTest::newRow("not trusted") << true << true << false << "Continue in background" << false;
        QTest::newRow("signed out") << true << false << true << "Continue in background" << false;
        QTest::newRow("not configured") << false << true << true << "Continue in background" << false;
    }
    void footerAndDismissal()
    {
        QFETCH(bool, configured);
        QFETCH(bool, signedIn);
        QFETCH(bool, trusted);
        QFETCH(QString, footer);
        QFETCH(bool, dismiss);
        QCOMPARE(P::footerTitle(P::engineReady(configured, signedIn), trusted), footer);
        QCOMPARE(P::shouldDismiss(configured, signedIn, trusted), dismiss);
    }

    void readyWhenShownDismissesAtOnce()
    {
        Loading loading(true, true);
        QCOMPARE(loading.dismissals, 0);
        loading.show();
        QCOMPARE(loading.dismissals, 1);
    }

    void missingPermissionLeadsFromAllowToOpenSettings()
    {
        Loading loading(true, false);
        loading.show();
        QCOMPARE(loading.dismissals, 0);
        QCOMPARE(loading.text("engineStatusDetail"), QStringLiteral("Cloud Fast configured"));
        QCOMPARE(loading.view->engineStatusState(), StartupStatusState::ready);
        QCOMPARE(loading.text("permissionStatusTitle"), QStringLiteral("Accessibility"));
        QCOMPARE(loading.text("permissionStatusDetail"), requirement);
        QCOMPARE(loading.view->findChild<QLabel *>(QStringLiteral("permissionStatusIcon"))->property("statusState"),
                 QVariant(int(StartupStatusState::attention)));
        QCOMPARE(loading.permissionAction()->text(), QStringLiteral("Allow"));
        QVERIFY(!loading.permissionAction()->isHidden());
        QCOMPARE(loading.footer(), QStringLiteral("Continue in background"));

        QTest::mouseClick(loading.permissionAction(), Qt::LeftButton);
        QCOMPARE(loading.permission.requests, 1);
        loading.time.advance(0.5);
        QCOMPARE(loading.permissionAction()->text(), QStringLiteral("Open Settings"));
        QTest::mouseClick(loading.permissionAction(), Qt::LeftButton);
        QCOMPARE(loading.permission.settingsOpened, 1);
        QCOMPARE(loading.dismissals, 0);

        // Granted in the desktop's settings, then back to the application.
        loading.permission.setGranted(true);
        loading.activateApplication();
        QCOMPARE(loading.dismissals, 1);
    }

    void permissionGrantedByThePromptOnlyRedraws()
    {
        Loading loading(true, false);
        loading.permission.grantsOnRequest = true;
        loading.show();
        QTest::mouseClick(loading.permissionAction(), Qt::LeftButton);
        loading.time.runUntilIdle();
        QCOMPARE(loading.text("permissionStatusDetail"), QStringLiteral("Permission active"));
        QVERIFY(loading.permissionAction()->isHidden());
        QCOMPARE(loading.footer(), QStringLiteral("Close"));
        QCOMPARE(loading.dismissals, 0);
        QTest::mouseClick(loading.button("startupLoadingFooterButton"), Qt::LeftButton);
        QCOMPARE(loading.dismissals, 1);
    }

    void signInAndOutWhileOpen()
    {
        Loading loading(false, true);
        loading.show();
        QCOMPARE(loading.text("engineStatusDetail"), QStringLiteral("Sign in in Settings"));
        QCOMPARE(loading.dismissals, 0);
        loading.auth.signIn();
        QCOMPARE(loading.dismissals, 1);

        Loading untrusted(true, false);
        untrusted.show();
        untrusted.auth.signOut();
        QCOMPARE(untrusted.dismissals, 1);
    }

    void cloudErrorTurnsTheEngineRowRed()
    {
        Loading loading(true, false);
        loading.show();
        loading.cloud.setLoadingError(QStringLiteral("Your balance could not be refreshed. Try again."));
        QCOMPARE(loading.view->engineStatusState(), StartupStatusState::error);
        QCOMPARE(loading.text("engineStatusDetail"), QStringLiteral("Cloud Fast configured"));
        test::saveScreenshot(loading.view.get(), QStringLiteral("startup-loading-cloud-error"));
        loading.cloud.setLoadingError(std::nullopt);
        QCOMPARE(loading.view->engineStatusState(), StartupStatusState::ready);
        QCOMPARE(loading.dismissals, 0);
    }

    void vpsBuildWithoutEndpointNeverClosesItself()
    {
        MainBundle::setShared(MainBundle(QVariantMap{{QStringLiteral("QorvelBuildChannel"), QStringLiteral("vps")},
                                                     {QStringLiteral("CFBundleName"), QStringLiteral("QorvelVPS")}}));
        Loading loading(true, true);
        loading.show();
        QCOMPARE(loading.text("engineStatusDetail"), QStringLiteral("Cloud Fast unavailable"));
        QCOMPARE(loading.view->engineStatusState(), StartupStatusState::attention);
        QCOMPARE(loading.text("permissionNote"), QStringLiteral("This permission applies specifically to QorvelVPS."));
        loading.activateApplication();
        loading.auth.signOut();
        loading.auth.signIn();
        QCOMPARE(loading.dismissals, 1); // only the sign-out
        QCOMPARE(loading.footer(), QStringLiteral("Continue in background"));
        QTest::mouseClick(loading.button("startupLoadingFooterButton"), Qt::LeftButton);
        QCOMPARE(loading.dismissals, 2);
    }

    void screenshots()
    {
        Loading waiting(true, false);
        waiting.show();
        test::saveScreenshot(waiting.view.get(), QStringLiteral("startup-loading-permission-missing"));
        Loading signedOut(false, true);
        signedOut.show();
        test::saveScreenshot(signedOut.view.get(), QStringLiteral("startup-loading-signed-out"));
    }

private:
    MainBundle m_bundle;
};

QTEST_MAIN(TestStartupLoading)
#include "tst_startup_loading.moc"
