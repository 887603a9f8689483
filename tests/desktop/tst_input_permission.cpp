#include "capture/InputControlPermissions.h"
#include "capture/InputPermissionCoordinator.h"
#include "platform/Accessibility.h"
#include "platform/linux/LinuxInputPermission.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QTest>

using namespace qorvel;

namespace {
QDBusMessage statusCall(const QString &method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                          QStringLiteral("org.freedesktop.DBus.Properties"), method);
}

bool setSwitch(const QString &name, bool on)
{
    QDBusMessage call = statusCall(QStringLiteral("Set"));
    call << QStringLiteral("org.a11y.Status") << name << QVariant::fromValue(QDBusVariant(on));
    return QDBusConnection::sessionBus().call(call).type() == QDBusMessage::ReplyMessage;
}

// As the desktop's accessibility settings do it.
bool setGnomeSetting(bool on)
{
    return QProcess::execute(QStringLiteral("gsettings"),
                             {QStringLiteral("set"), QStringLiteral("org.gnome.desktop.interface"),
                              QStringLiteral("toolkit-accessibility"), on ? QStringLiteral("true") : QStringLiteral("false")})
        == 0;
}

std::optional<bool> readSwitch(const QString &name)
{
    QDBusMessage call = statusCall(QStringLiteral("Get"));
    call << QStringLiteral("org.a11y.Status") << name;
    const QDBusReply<QDBusVariant> reply = QDBusConnection::sessionBus().call(call);
    if (!reply.isValid())
        return std::nullopt;
    return reply.value().variant().toBool();
}
} // namespace

// The real adapter in the throwaway session: Xvfb (XInput2, XTest) and the accessibility bus.
// Turning accessibility on is saved in the session's own HOME, never the user's.
class InputPermissionDesktopTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariable("QORVEL_IN_SESSION") != QLatin1String("1"))
            QSKIP("needs tests/session/run-in-session.sh");
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        QVERIFY(setSwitch(QStringLiteral("IsEnabled"), false));
        QVERIFY(setSwitch(QStringLiteral("ScreenReaderEnabled"), false));
        QTRY_COMPARE(readSwitch(QStringLiteral("IsEnabled")), std::optional<bool>(false));
    }

    // The Chromium warm-up asks an application for its pages; with the switch off (as the user
    // left it) it asks nothing and leaves the switch off, so the permission stays missing.
    void warmUpLeavesTheSwitchOff()
    {
        const AXError result =
            Accessibility::system().requestEnhancedUserInterface(qint32(QCoreApplication::applicationPid()), 1.0);
        QCOMPARE(result, AXError::apiDisabled);
        QCOMPARE(readSwitch(QStringLiteral("IsEnabled")), std::optional<bool>(false));
        QCOMPARE(LinuxInputPermission().blocker(), InputPermissionBlocker::accessibilityDisabled);
    }

    void allowTurnsTheAccessibilityBusOnAndTheAdapterReadsGranted()
    {
        LinuxInputPermission permission;
        QCOMPARE(permission.blocker(), InputPermissionBlocker::accessibilityDisabled);
        QVERIFY(!InputControlPermissions::areGranted(permission));

        InputPermissionCoordinator coordinator(permission, Sleeper::system());
        QVERIFY(!coordinator.accessibilityGranted());
        QVERIFY(!coordinator.unavailableReason().isEmpty());
        QCOMPARE(coordinator.nextAction(InputPermissionKind::accessibility), InputPermissionNextAction::request);

        coordinator.performPrimaryAction(InputPermissionKind::accessibility); // "Allow"
        QCOMPARE(readSwitch(QStringLiteral("IsEnabled")), std::optional<bool>(true));
        // Seen at once or by the re-check half a second later.
        QTRY_VERIFY_WITH_TIMEOUT(coordinator.accessibilityGranted(), 15000);
        QVERIFY(coordinator.unavailableReason().isEmpty());
        QCOMPARE(coordinator.nextAction(InputPermissionKind::accessibility), InputPermissionNextAction::refresh);

        QCOMPARE(LinuxInputPermission().blocker(), InputPermissionBlocker::none);
        QVERIFY(InputControlPermissions::areGranted(InputPermission::system()));
    }

    // The user flips the switch in another program, over the bus or in the desktop's settings (the
    // GNOME setting the bus launcher follows): the adapter announces each change, with the new state
    // readable at once.
    void switchChangesAreAnnounced()
    {
        QVERIFY(setSwitch(QStringLiteral("IsEnabled"), true));
        LinuxInputPermission permission;
        QTRY_COMPARE(permission.blocker(), InputPermissionBlocker::none);
        permission.startWatching();
        permission.startWatching(); // a second call adds no second subscription
        QSignalSpy changes(&permission, &InputPermission::changed);
        const auto flip = [&](const std::function<bool()> &change, InputPermissionBlocker expected) {
            const auto before = changes.count();
            return change() && QTest::qWaitFor([&] {
                return changes.count() > before && permission.blocker() == expected;
            }, 10000);
        };
        QVERIFY(flip([] { return setGnomeSetting(false); }, InputPermissionBlocker::accessibilityDisabled));
        QVERIFY(flip([] { return setGnomeSetting(true); }, InputPermissionBlocker::none));
        QVERIFY(flip([] { return setSwitch(QStringLiteral("IsEnabled"), false); },
                     InputPermissionBlocker::accessibilityDisabled));
        const auto announced = changes.count();
        QTest::qWait(200);
        QCOMPARE(changes.count(), announced); // one announcement per change
        QVERIFY(setSwitch(QStringLiteral("IsEnabled"), true));
    }

    void waylandIsNeverGrantedEvenWithTheBusOn()
    {
        QVERIFY(setSwitch(QStringLiteral("IsEnabled"), true));
        LinuxInputPermission permission(QDBusConnection::sessionBus(), [] {
            auto environment = LinuxInputPermission::processEnvironment();
            environment.waylandDisplay = QStringLiteral("wayland-0");
            return environment;
        });
        QCOMPARE(permission.blocker(), InputPermissionBlocker::waylandSession);
        QVERIFY(!InputControlPermissions::areGranted(permission));
    }
};

QTEST_GUILESS_MAIN(InputPermissionDesktopTest)
#include "tst_input_permission.moc"
