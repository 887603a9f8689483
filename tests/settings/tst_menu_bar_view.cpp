#include "SettingsTestSupport.h"

#include "Artefacts.h"
#include "FakeInputPermission.h"
#include "FakeReachability.h"

#include "cloud/ConnectivityService.h"
#include "settings/MenuBarView.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace qorvel;
using namespace qorvel::test;

namespace {

struct Popover {
    explicit Popover(std::optional<QString> email = std::nullopt)
        : connectivity(reachability), auth(email ? signedInAccount(*email) : QorvelAuthService::Dependencies{}),
          view(cloud, connectivity, auth, defaults, permission,
               MenuBarView::Hooks{[] { return true; }, [this](bool force) { synchronizations.append(force); }},
               [this] { ++preferences; }, [this] { ++creditPacks; })
    {
    }

    QString text(const char *name) const { return view.findChild<QLabel *>(QLatin1String(name))->text(); }
    QWidget *widget(const char *name) const { return view.findChild<QWidget *>(QLatin1String(name)); }

    UserDefaults defaults;
    FakeInputPermission permission{true};
    FakeReachability reachability;
    ConnectivityService connectivity;
    ScriptedCloudService cloud;
    QorvelAuthService auth;
    QList<bool> synchronizations;
    int preferences = 0;
    int creditPacks = 0;
    MenuBarView view;
};

} // namespace

class MenuBarViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void signedOutPointsToSettings()
    {
        Popover p;
        p.view.show();
        QCOMPARE(p.text("statusText"), QStringLiteral("Account"));
        QCOMPARE(p.text("cloudBalanceText"), QStringLiteral("Sign in"));
        QCOMPARE(p.widget("engineBadge")->accessibleDescription(), QStringLiteral("Unavailable"));
        QVERIFY(!p.widget("creditWarning")->isVisible());
        p.view.findChild<QPushButton *>(QStringLiteral("cloudBalanceRow"))->click();
        QCOMPARE(p.preferences, 1);
        // The gear is a picture beside the word: a screen reader says "Settings" alone.
        auto *settings = p.view.findChild<QPushButton *>(QStringLiteral("menuBarSettingsButton"));
        QCOMPARE(QAccessible::queryAccessibleInterface(settings)->text(QAccessible::Name), QStringLiteral("Settings"));
        QVERIFY(!settings->icon().isNull());
        QCOMPARE(p.creditPacks, 0);
        saveScreenshot(&p.view, QStringLiteral("popover-signed-out"));
    }

    void lowCreditWarnsAndOpensThePacks()
    {
        Popover p(QStringLiteral("ada@example.com"));
        p.cloud.setAccount(QorvelCloudAccount{0.1, 0, 0.1});
        p.view.show();
        QCOMPARE(p.text("statusText"), QStringLiteral("Low credit"));
        QCOMPARE(p.text("cloudBalanceText"), QStringLiteral("0.10"));
        QVERIFY(p.widget("creditWarning")->isVisible());
        saveScreenshot(&p.view, QStringLiteral("popover-low-credit"));
        p.view.findChild<QPushButton *>(QStringLiteral("creditWarning"))->click();
        QCOMPARE(p.creditPacks, 1);
        p.cloud.setAccount(QorvelCloudAccount{0.11, 0, 0.11});
        QVERIFY(!p.widget("creditWarning")->isVisible());
        QCOMPARE(p.text("statusText"), QStringLiteral("Ready"));
        QCOMPARE(p.widget("engineBadge")->accessibleDescription(), QStringLiteral("Ready"));
        p.view.findChild<QPushButton *>(QStringLiteral("cloudBalanceRow"))->click();
        QCOMPARE(p.creditPacks, 2);
        saveScreenshot(&p.view, QStringLiteral("popover-signed-in"));
    }

    // The user turns the session's accessibility switch off and on while the popover is up: its
    // status follows at once, with no window of ours becoming active.
    void statusFollowsTheAccessibilitySwitch()
    {
        Popover p(QStringLiteral("ada@example.com"));
        p.cloud.setAccount(QorvelCloudAccount{7.5, 0, 7.5});
        p.view.show();
        QCOMPARE(p.text("statusText"), QStringLiteral("Ready"));
        QVERIFY(p.permission.watchStarts >= 1);
        p.permission.switchTo(false);
        QCOMPARE(p.text("statusText"), QStringLiteral("Permission"));
        QCOMPARE(p.widget("statusBadge")->accessibleDescription(), QStringLiteral("Permission"));
        p.permission.switchTo(true);
        QCOMPARE(p.text("statusText"), QStringLiteral("Ready"));
        // A change the session did not announce is read when the popover opens.
        p.view.hide();
        p.permission.setGranted(false);
        p.view.show();
        QCOMPARE(p.text("statusText"), QStringLiteral("Permission"));
    }

    void speedCardFollowsTheStoredSpeed()
    {
        Popover p;
        QCOMPARE(p.text("cloudModeTitle"), QStringLiteral("Very Very Fast"));
        QCOMPARE(p.text("cloudModeBolts").size(), 2);
        p.defaults.setString(QStringLiteral("qorvelCloudModel"), QStringLiteral("fast"));
        QCOMPARE(p.text("cloudModeTitle"), QStringLiteral("Fast"));
        QCOMPARE(p.text("cloudModeBolts").size(), 1);
        p.defaults.setString(QStringLiteral("qorvelCloudModel"), QStringLiteral("something-else"));
        QCOMPARE(p.text("cloudModeTitle"), QStringLiteral("Very Very Fast"));
    }

    void synchronisesOnShowOnlineReturnAndSignIn()
    {
        Popover p(QStringLiteral("ada@example.com"));
        p.view.show();
        QCOMPARE(p.synchronizations, (QList<bool>{false}));
        p.view.hide();
        const auto report = [&](bool online) {
            p.reachability.report(online);
            drainEvents();
        };
        report(false);
        QCOMPARE(p.text("statusText"), QStringLiteral("Offline"));
        p.view.show(); // offline: nothing
        QCOMPARE(p.synchronizations, (QList<bool>{false}));
        report(false); // a repeated report is no change
        report(true);
        QCOMPARE(p.synchronizations, (QList<bool>{false, false}));
        report(true);
        QCOMPARE(p.synchronizations, (QList<bool>{false, false}));
        // A published session (a sign-in) forces one.
        Q_EMIT p.auth.sessionChanged();
        QCOMPARE(p.synchronizations, (QList<bool>{false, false, true}));
    }
};

QTEST_MAIN(MenuBarViewTest)
#include "tst_menu_bar_view.moc"
