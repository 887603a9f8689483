#include "capture/InputControlPermissions.h"
#include "capture/InputPermissionCoordinator.h"
#include "ui/QorvelAccessibility.h"
#include "platform/linux/LinuxInputPermission.h"
#include "FakeAnnouncer.h"
#include "FakeInputPermission.h"
#include "VirtualTime.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace qorvel;
using qorvel::test::FakeInputPermission;
using qorvel::test::VirtualTime;

Q_DECLARE_METATYPE(qorvel::InputPermissionNextAction)
Q_DECLARE_METATYPE(qorvel::InputPermissionBlocker)

namespace {
constexpr auto kAccessibility = InputPermissionKind::accessibility;

std::optional<QString> buttonTitle(const InputPermissionCoordinator &coordinator)
{
    return title(coordinator.nextAction(kAccessibility));
}

// The coordinator as a permission row uses it, on a fake port and virtual time.
struct Row {
    FakeInputPermission permission;
    VirtualTime time{0};
    std::unique_ptr<InputPermissionCoordinator> coordinator;

    explicit Row(bool granted)
        : permission(granted)
    {
        coordinator = std::make_unique<InputPermissionCoordinator>(InputControlPermissions::state(permission),
                                                                   permission, time);
    }
};
} // namespace

class InputPermissionTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void nextActionFollowsGrantAndAttempt_data()
    {
        QTest::addColumn<bool>("granted");
        QTest::addColumn<bool>("attempted");
        QTest::addColumn<InputPermissionNextAction>("action");
        QTest::addColumn<QString>("title");
        QTest::newRow("granted") << true << false << InputPermissionNextAction::refresh << QString();
        QTest::newRow("granted after a request") << true << true << InputPermissionNextAction::refresh << QString();
        QTest::newRow("not granted") << false << false << InputPermissionNextAction::request << "Allow";
        QTest::newRow("not granted, requested") << false << true << InputPermissionNextAction::openSettings
                                                << "Open Settings";
    }
    void nextActionFollowsGrantAndAttempt()
    {
        QFETCH(bool, granted);
        QFETCH(bool, attempted);
        QFETCH(InputPermissionNextAction, action);
        QFETCH(QString, title);
        const InputPermissionState state{granted};
        QCOMPARE(state.areGranted(), granted);
        QCOMPARE(state.isGranted(kAccessibility), granted);
        QCOMPARE(state.nextAction(kAccessibility, attempted), action);
        QCOMPARE(qorvel::title(action).value_or(QString()), title);
        QCOMPARE(qorvel::title(action).has_value(), !title.isEmpty());
        QCOMPARE(qorvel::title(kAccessibility), QStringLiteral("Accessibility"));
    }

    void newCoordinatorOffersAllowOnlyWhileNotGranted()
    {
        Row granted(true);
        QCOMPARE(buttonTitle(*granted.coordinator), std::nullopt);
        Row missing(false);
        QCOMPARE(buttonTitle(*missing.coordinator), std::optional<QString>(QStringLiteral("Allow")));

        // The coordinator that reads the permission itself says why it is missing.
        FakeInputPermission wayland;
        wayland.currentBlocker = InputPermissionBlocker::waylandSession;
        VirtualTime time(0);
        InputPermissionCoordinator reading(wayland, time);
        QVERIFY(!reading.accessibilityGranted());
        QVERIFY(reading.unavailableReason().contains(QLatin1String("Wayland")));
        QCOMPARE(buttonTitle(reading), std::optional<QString>(QStringLiteral("Allow")));
    }

    // A row offers its button only where pressing it can grant the permission; elsewhere it says why.
    void rowOffersItsButtonOnlyWhereItCanHelp_data()
    {
        QTest::addColumn<InputPermissionBlocker>("blocker");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<QString>("reasonMentions");
        QTest::newRow("granted") << InputPermissionBlocker::none << false << QString();
        QTest::newRow("accessibility off") << InputPermissionBlocker::accessibilityDisabled << true << "Allow";
        QTest::newRow("no accessibility bus") << InputPermissionBlocker::accessibilityBusUnavailable << false
                                              << "at-spi2-core";
        QTest::newRow("wayland") << InputPermissionBlocker::waylandSession << false << "Xorg session";
        QTest::newRow("no display") << InputPermissionBlocker::noDisplay << false << "desktop session";
        QTest::newRow("no XInput 2.1") << InputPermissionBlocker::missingInputExtension << false << "Xorg";
        QTest::newRow("no XTest") << InputPermissionBlocker::missingTestExtension << false << "Xorg";
    }
    void rowOffersItsButtonOnlyWhereItCanHelp()
    {
        QFETCH(InputPermissionBlocker, blocker);
        QFETCH(bool, offered);
        QFETCH(QString, reasonMentions);
        FakeInputPermission permission(true);
        VirtualTime time(0);
        InputPermissionCoordinator coordinator(permission, time);
        QVERIFY(!coordinator.offersAction(kAccessibility));
        QVERIFY(coordinator.unavailableReason().isEmpty());
        // A change read later is seen as well: the session can lose the permission while a row shows.
        permission.currentBlocker = blocker;
        coordinator.refresh();
        QCOMPARE(coordinator.offersAction(kAccessibility), offered);
        QCOMPARE(coordinator.unavailableReason().isEmpty(), reasonMentions.isEmpty());
        QVERIFY(coordinator.unavailableReason().contains(reasonMentions));
    }

    // The user flips the session's switch in another application: each row follows what the
    // session announces, without a refresh of its own; a repeated announcement redraws nothing.
    void rowFollowsTheSwitchAsAnnounced()
    {
        Row row(true);
        QVERIFY(row.permission.watchStarts >= 1);
        QSignalSpy changes(row.coordinator.get(), &InputPermissionCoordinator::stateChanged);
        row.permission.switchTo(false);
        QVERIFY(!row.coordinator->accessibilityGranted());
        QCOMPARE(buttonTitle(*row.coordinator), std::optional<QString>(QStringLiteral("Allow")));
        row.permission.switchTo(false);
        QCOMPARE(changes.count(), 1);
        row.permission.switchTo(true);
        QVERIFY(row.coordinator->accessibilityGranted());
        QCOMPARE(changes.count(), 2);
    }

    void allowAsksOnceThenOffersOpenSettings()
    {
        Row row(false);
        QSignalSpy attempts(row.coordinator.get(), &InputPermissionCoordinator::attemptedRequestsChanged);

        row.coordinator->performPrimaryAction(kAccessibility); // "Allow"; the user dismisses the prompt
        QCOMPARE(row.permission.requests, 1);
        QCOMPARE(attempts.count(), 1);
        QVERIFY(row.coordinator->attemptedRequests().count(kAccessibility));
        QCOMPARE(buttonTitle(*row.coordinator), std::optional<QString>(QStringLiteral("Open Settings")));
        QCOMPARE(row.time.requestedSleeps(), QList<double>{0.5});

        row.coordinator->performPrimaryAction(kAccessibility); // "Open Settings"
        QCOMPARE(row.permission.settingsOpened, 1);
        QCOMPARE(row.permission.requests, 1);
        QCOMPARE(buttonTitle(*row.coordinator), std::optional<QString>(QStringLiteral("Open Settings")));

        // A reopened window has a new coordinator, which asks again.
        InputPermissionCoordinator reopened(InputControlPermissions::state(row.permission), row.permission, row.time);
        QCOMPARE(buttonTitle(reopened), std::optional<QString>(QStringLiteral("Allow")));
    }

    void grantWithinHalfASecondIsSeenByTheDelayedRefresh()
    {
        Row row(false);
        QSignalSpy changes(row.coordinator.get(), &InputPermissionCoordinator::stateChanged);
        row.coordinator->performPrimaryAction(kAccessibility);
        const int readsAfterPrompt = row.permission.reads;
        const int changesAfterPrompt = int(changes.count());
        QVERIFY(!row.coordinator->accessibilityGranted());

        row.time.advance(0.3);
        row.permission.setGranted(true); // granted in the settings while the prompt shows
        test::drainEvents();
        QVERIFY(!row.coordinator->accessibilityGranted()); // not read before 0.5 s

        row.time.advance(0.2);
        test::drainEvents();
        QVERIFY(row.coordinator->accessibilityGranted());
        QCOMPARE(row.permission.reads, readsAfterPrompt + 1);
        QCOMPARE(changes.count(), changesAfterPrompt + 1);
        QCOMPARE(buttonTitle(*row.coordinator), std::nullopt);
        QCOMPARE(row.time.pendingSleepers(), 0);
    }

    void grantAcceptedInThePromptIsSeenAtOnce()
    {
        Row row(false);
        row.permission.grantsOnRequest = true;
        row.coordinator->performPrimaryAction(kAccessibility);
        QVERIFY(row.coordinator->accessibilityGranted());
        QCOMPARE(row.coordinator->nextAction(kAccessibility), InputPermissionNextAction::refresh);
    }

    void delayedRefreshOfAClosedViewDoesNothing()
    {
        Row row(false);
        row.coordinator->performPrimaryAction(kAccessibility);
        const int reads = row.permission.reads;
        row.coordinator.reset(); // the view closed
        row.permission.setGranted(true);
        row.time.advance(1);
        test::drainEvents();
        QCOMPARE(row.permission.reads, reads);
        QCOMPARE(row.time.pendingSleepers(), 0);
    }

    void revokingKeepsTheRequestedMark()
    {
        Row row(false);
        row.permission.grantsOnRequest = true;
        row.coordinator->performPrimaryAction(kAccessibility);
        QVERIFY(row.coordinator->accessibilityGranted());

        // Granted: the primary action only reads again.
        row.permission.setGranted(false);
        row.coordinator->performPrimaryAction(kAccessibility);
        QCOMPARE(row.permission.requests, 1);
        QVERIFY(!row.coordinator->accessibilityGranted());
        QCOMPARE(buttonTitle(*row.coordinator), std::optional<QString>(QStringLiteral("Open Settings")));
    }

    void announcementsCarryTextAndPriority()
    {
        test::FakeAnnouncer announcer;
        QorvelAccessibility::announce(QStringLiteral("Correction failed. Try again."), AnnouncementPriority::high,
                                      announcer);
        QorvelAccessibility::announce(QStringLiteral("Proofread correction in progress"),
                                      AnnouncementPriority::low, announcer);
        QCOMPARE(announcer.announcements.size(), 2);
        QCOMPARE(announcer.announcements[0], qMakePair(QStringLiteral("Correction failed. Try again."), 90));
        QCOMPARE(announcer.announcements[1].second, 10);
        QCOMPARE(int(AnnouncementPriority::medium), 50);
    }

    // The X11 adapter's decisions that need no X server.

    void waylandOrNoDisplayIsNotGranted_data()
    {
        QTest::addColumn<QString>("sessionType");
        QTest::addColumn<QString>("waylandDisplay");
        QTest::addColumn<QString>("display");
        QTest::addColumn<InputPermissionBlocker>("blocker");
        QTest::newRow("wayland session") << "wayland" << "" << ":0" << InputPermissionBlocker::waylandSession;
        QTest::newRow("wayland, any case") << " Wayland" << "" << ":0" << InputPermissionBlocker::waylandSession;
        QTest::newRow("wayland display only") << "" << "wayland-0" << ":0" << InputPermissionBlocker::waylandSession;
        QTest::newRow("x11 inside wayland") << "x11" << "wayland-0" << ":0" << InputPermissionBlocker::waylandSession;
        QTest::newRow("no display") << "x11" << "" << "" << InputPermissionBlocker::noDisplay;
        QTest::newRow("unreachable display") << "x11" << "" << ":9999"
                                             << InputPermissionBlocker::noDisplay;
    }
    void waylandOrNoDisplayIsNotGranted()
    {
        QFETCH(QString, sessionType);
        QFETCH(QString, waylandDisplay);
        QFETCH(QString, display);
        QFETCH(InputPermissionBlocker, blocker);
        const LinuxInputPermission::Environment environment{sessionType, waylandDisplay, display, {}};
        LinuxInputPermission permission(QDBusConnection(QStringLiteral("none")), [=] { return environment; });
        QCOMPARE(permission.blocker(), blocker);
        QVERIFY(!permission.isTrusted());
        QVERIFY(!permission.requestTrust()); // and nothing to switch on
        QVERIFY(!InputPermission::explanation(blocker).isEmpty());
    }

    void settingsProgramOfTheRunningDesktopOnly_data()
    {
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        const QStringList all{"gnome-control-center", "systemsettings5", "xfce4-accessibility-settings"};
        QTest::newRow("gnome") << "ubuntu:GNOME" << all << "/usr/bin/gnome-control-center"
                               << QStringList{"universal-access"};
        QTest::newRow("plasma 5") << "KDE" << all << "/usr/bin/systemsettings5" << QStringList{"kcm_access"};
        QTest::newRow("xfce, lower case") << "xfce" << all << "/usr/bin/xfce4-accessibility-settings"
                                          << QStringList{};
        QTest::newRow("gnome without its settings") << "GNOME" << QStringList{"systemsettings5"} << ""
                                                    << QStringList{};
        QTest::newRow("no desktop") << "" << all << "" << QStringList{};
        QTest::newRow("unknown desktop") << "i3" << all << "" << QStringList{};
    }
    void settingsProgramOfTheRunningDesktopOnly()
    {
        QFETCH(QString, desktop);
        QFETCH(QStringList, installed);
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        const auto command = LinuxInputPermission::accessibilitySettingsCommand(desktop, [&](const QString &name) {
            return installed.contains(name) ? QStringLiteral("/usr/bin/") + name : QString();
        });
        QCOMPARE(command.has_value(), !program.isEmpty());
        if (command) {
            QCOMPARE(command->program, program);
            QCOMPARE(command->arguments, arguments);
        }
    }

    void readmeIsFoundBesideInstalledOrAboveABuild()
    {
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("source/build-x/src")));
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("prefix/bin")));
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("prefix/share/doc/qorvel")));
        const auto touch = [&](const QString &path) {
            QFile file(root.filePath(path));
            QVERIFY(file.open(QIODevice::WriteOnly));
        };
        touch(QStringLiteral("source/README.md"));
        touch(QStringLiteral("prefix/share/doc/qorvel/README.md"));
        QCOMPARE(LinuxInputPermission::readmePath(root.filePath(QStringLiteral("source/build-x/src"))),
                 QFileInfo(root.filePath(QStringLiteral("source/README.md"))).canonicalFilePath());
        QCOMPARE(LinuxInputPermission::readmePath(root.filePath(QStringLiteral("prefix/bin"))),
                 QFileInfo(root.filePath(QStringLiteral("prefix/share/doc/qorvel/README.md"))).canonicalFilePath());
        QCOMPARE(LinuxInputPermission::readmePath(QString()), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(InputPermissionTest)
#include "tst_input_permission_coordinator.moc"
