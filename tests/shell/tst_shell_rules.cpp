#include "Artefacts.h"
#include "FakeInputPermission.h"
#include "FakeReachability.h"

#include "accounts/QorvelAuthService.h"
#include "cloud/ConnectivityService.h"
#include "cloud/QorvelCloudService.h"
#include "core/UserDefaults.h"
#include "settings/MenuBarView.h"
#include "shell/AppIconVisibility.h"
#include "shell/ApplicationInstanceChannel.h"
#include "shell/InstanceMessage.h"
#include "shell/MenuBarPopover.h"
#include "shell/PopoverWindowTransition.h"
#include "shell/StatusIconPresentation.h"
#include "shell/TransientPopover.h"
#include "fakes/InertCloud.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QLabel>
#include <QPushButton>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <atomic>
#include <cstring>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace qorvel;

namespace {

// A popover whose close ends when the test says so, as a real one's does on a later turn.
class ScriptedPopover final : public TransientPopover {
public:
    bool isShown() const override { return shown; }
    void close() override
    {
        ++closes;
        if (!shown)
            return;
        shown = false;
        Q_EMIT willClose();
    }
    void userClicksElsewhere()
    {
        shown = false;
        Q_EMIT willClose();
    }
    void finishClosing() { Q_EMIT didClose(); }

    bool shown = true;
    int closes = 0;
};

} // namespace

class ShellRulesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void iconVisibility_data()
    {
        QTest::addColumn<QVariant>("menuBarIcon");
        QTest::addColumn<QVariant>("dockIcon");
        QTest::addColumn<bool>("showsMenuBarIcon");
        QTest::addColumn<bool>("showsDockIcon");
        QTest::addColumn<bool>("reopenShowsSettings");
        QTest::newRow("absent") << QVariant() << QVariant() << true << false << false;
        QTest::newRow("tray off") << QVariant(false) << QVariant() << false << false << true;
        QTest::newRow("taskbar on") << QVariant(true) << QVariant(true) << true << true << true;
        QTest::newRow("tray not a Boolean") << QVariant(1) << QVariant() << true << false << false;
        QTest::newRow("taskbar not a Boolean") << QVariant() << QVariant(QStringLiteral("yes")) << true << false
                                               << false;
    }
    void iconVisibility()
    {
        QFETCH(QVariant, menuBarIcon);
        QFETCH(QVariant, dockIcon);
        QFETCH(bool, showsMenuBarIcon);
        QFETCH(bool, showsDockIcon);
        QFETCH(bool, reopenShowsSettings);
        UserDefaults defaults;
        const auto put = [&defaults](const QString &key, const QVariant &value) {
            if (value.typeId() == QMetaType::Bool)
                defaults.setBool(key, value.toBool());
            else if (value.typeId() == QMetaType::Int)
                defaults.setInteger(key, value.toInt());
            else if (value.isValid())
                defaults.setString(key, value.toString());
        };
        put(QStringLiteral("showMenuBarIcon"), menuBarIcon);
        put(QStringLiteral("showDockIcon"), dockIcon);
        QCOMPARE(AppIconVisibility::showsMenuBarIcon(defaults), showsMenuBarIcon);
        QCOMPARE(AppIconVisibility::showsDockIcon(defaults), showsDockIcon);
        QCOMPARE(AppIconVisibility::restingActivationPolicy(defaults),
                 showsDockIcon ? ActivationPolicy::regular : ActivationPolicy::accessory);
        QCOMPARE(AppIconVisibility::reopenShowsSettings(defaults), reopenShowsSettings);
    }

    void statusPresentation_data()
    {
        QTest::addColumn<CorrectionStatus>("status");
        QTest::addColumn<QString>("description");
        QTest::addColumn<double>("resetAfter");
        QTest::newRow("idle") << CorrectionStatus::idle << "Qorvel" << 0.0;
        QTest::newRow("processing") << CorrectionStatus::processing << "Processing..." << 0.0;
        QTest::newRow("success") << CorrectionStatus::success << "Corrected!" << 1.5;
        QTest::newRow("error") << CorrectionStatus::error << "Error" << 2.0;
    }
    void statusPresentation()
    {
        QFETCH(CorrectionStatus, status);
        QFETCH(QString, description);
        QFETCH(double, resetAfter);
        const auto presentation = StatusIconPresentation::forStatus(status);
        QCOMPARE(presentation.accessibleDescription, description);
        QCOMPARE(presentation.resetAfter.value_or(0.0), resetAfter);
        // Every image is built into the application.
        QVERIFY2(QFile::exists(presentation.image), qPrintable(presentation.image));
    }

    void updateToolTip()
    {
        QCOMPARE(StatusIconPresentation::toolTip(QString()), QStringLiteral("Qorvel"));
        QCOMPARE(StatusIconPresentation::toolTip(QString(), QStringLiteral("Error")), QStringLiteral("Qorvel\nError"));
        QCOMPARE(StatusIconPresentation::toolTip(QStringLiteral("1.4.2")),
                 QString::fromUtf8("Qorvel \xE2\x80\x94 Update 1.4.2 available"));
    }

    void transitionWaitsForThePopoverToClose()
    {
        ScriptedPopover popover;
        PopoverWindowTransition transition(popover);
        QStringList ran;
        transition.presentAfterClosing([&] { ran << QStringLiteral("first"); });
        QCOMPARE(popover.closes, 1);
        QVERIFY(transition.isClosing());
        // A second request while closing replaces the first and closes nothing more.
        transition.presentAfterClosing([&] { ran << QStringLiteral("second"); });
        QCOMPARE(popover.closes, 1);
        QVERIFY(ran.isEmpty());
        popover.finishClosing();
        QCOMPARE(ran, QStringList{QStringLiteral("second")});
        QVERIFY(!transition.isClosing());
        QVERIFY(!transition.hasPendingPresentation());

        // Without an open popover the action runs at once.
        transition.presentAfterClosing([&] { ran << QStringLiteral("third"); });
        QCOMPARE(ran.last(), QStringLiteral("third"));
        QCOMPARE(popover.closes, 1);
    }

    void transitionFollowsCloseTheUserCaused()
    {
        ScriptedPopover popover;
        PopoverWindowTransition transition(popover);
        popover.userClicksElsewhere();
        QVERIFY(transition.isClosing());
        int ran = 0;
        transition.presentAfterClosing([&] { ++ran; });
        QCOMPARE(popover.closes, 0);
        QCOMPARE(ran, 0);
        popover.finishClosing();
        QCOMPARE(ran, 1);
    }

    void realPopoverReportsCloseOnALaterTurn()
    {
        MenuBarPopover popover;
        auto *content = new QWidget;
        content->setFixedSize(306, 180);
        popover.setContent(content);
        popover.present(QRect(500, 0, 24, 24));
        QVERIFY(popover.isShown());
        QCOMPARE(popover.window()->size(), QSize(306, 180));
        QSignalSpy willClose(&popover, &TransientPopover::willClose);
        QSignalSpy didClose(&popover, &TransientPopover::didClose);
        popover.close();
        QCOMPARE(willClose.size(), 1);
        QCOMPARE(didClose.size(), 0);
        QTRY_COMPARE(didClose.size(), 1);
    }

    // For review: the popover as it opens, on a grey desktop-like ground.
    void popoverScreenshot()
    {
        test::FakeReachability reachability;
        ConnectivityService connectivity(reachability);
        QorvelCloudService cloud{test::inertCloudDependencies()};
        QorvelAuthService auth;
        UserDefaults defaults;
        defaults.setString(QStringLiteral("qorvelCloudModel"), QStringLiteral("fast"));
        test::FakeInputPermission permission(true);
        int settingsRequests = 0;
        MenuBarPopover popover;
        popover.setContent(
            new MenuBarView(cloud, connectivity, auth, defaults, permission, {}, [&] { ++settingsRequests; }, [] {}));
        popover.present(QRect(500, 0, 24, 24));
        QVERIFY(popover.isShown());
        auto *title = popover.window()->findChild<QLabel *>(QStringLiteral("cloudModeTitle"));
        QVERIFY(title);
        QCOMPARE(title->text(), QStringLiteral("Fast"));
        popover.window()->findChild<QPushButton *>(QStringLiteral("menuBarSettingsButton"))->click();
        QCOMPARE(settingsRequests, 1);

        test::saveScreenshot(popover.window(), QStringLiteral("menu-bar-popover"));
    }

    void popoverPlacement_data()
    {
        QTest::addColumn<QRect>("anchor");
        QTest::addColumn<QPoint>("origin");
        QTest::newRow("under the button") << QRect(600, 0, 24, 24) << QPoint(459, 24);
        QTest::newRow("kept on screen at the right") << QRect(1260, 0, 20, 24) << QPoint(974, 24);
        QTest::newRow("above a bottom panel") << QRect(600, 776, 24, 24) << QPoint(459, 576);
        QTest::newRow("kept on screen at the left") << QRect(0, 0, 24, 24) << QPoint(0, 24);
    }
    void popoverPlacement()
    {
        QFETCH(QRect, anchor);
        QFETCH(QPoint, origin);
        QCOMPARE(MenuBarPopover::placement(QSize(306, 200), anchor, QRect(0, 0, 1280, 800)), origin);
    }

    void instanceMessages_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("url");
        QTest::newRow("reopen") << QByteArray("reopen\n") << true << QString();
        QTest::newRow("callback") << QByteArray("open-url qorvel://auth/callback?code=1&state=2\n") << true
                                  << "qorvel://auth/callback?code=1&state=2";
        QTest::newRow("vps scheme, upper case") << QByteArray("open-url QORVELVPS://auth/callback\n") << true
                                                << "QORVELVPS://auth/callback";
        QTest::newRow("another scheme") << QByteArray("open-url https://example.com/\n") << false << QString();
        QTest::newRow("relative") << QByteArray("open-url auth/callback\n") << false << QString();
        QTest::newRow("no newline") << QByteArray("reopen") << false << QString();
        QTest::newRow("two lines") << QByteArray("reopen\nreopen\n") << false << QString();
        QTest::newRow("unknown kind") << QByteArray("quit\n") << false << QString();
        QTest::newRow("control character") << QByteArray("open-url qorvel://auth/\x01x\n") << false << QString();
        QTest::newRow("not UTF-8") << QByteArray("open-url qorvel://auth/\xff\xfe\n") << false << QString();
        QTest::newRow("invalid URL") << QByteArray("open-url qorvel://auth/%zz\n") << false << QString();
        QTest::newRow("too long") << QByteArray("open-url qorvel://auth/callback?code=")
                                         + QByteArray(InstanceMessage::maximumBytes, 'a') + '\n'
                                  << false << QString();
    }
    void instanceMessages()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, accepted);
        QFETCH(QString, url);
        const auto message = InstanceMessage::decode(bytes);
        QCOMPARE(message.has_value(), accepted);
        if (message) {
            QCOMPARE(message->url, url);
            QCOMPARE(message->encode(), bytes);
        }
    }

    void secondStartHandsOverItsURL()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("com.qorvel.test.instance"));
        ApplicationInstanceChannel first(path);
        QVERIFY(first.listen());
        QSignalSpy urls(&first, &ApplicationInstanceChannel::urlReceived);
        QSignalSpy reopens(&first, &ApplicationInstanceChannel::reopenRequested);

        // The second start blocks on its socket; the running one answers from its event loop.
        ApplicationInstanceChannel second(path);
        QVERIFY(!second.listen());

        ApplicationInstanceChannel::Delivery delivery = ApplicationInstanceChannel::Delivery::noInstance;
        runBlockingPeer([&] {
            delivery = ApplicationInstanceChannel::forward(
                path, *InstanceMessage::openURL(QStringLiteral("qorvel://auth/callback?code=1")));
        });
        QCOMPARE(delivery, ApplicationInstanceChannel::Delivery::delivered);
        QTRY_COMPARE(urls.size(), 1);
        QCOMPARE(urls[0][0].toString(), QStringLiteral("qorvel://auth/callback?code=1"));

        runBlockingPeer([&] { delivery = ApplicationInstanceChannel::forward(path, InstanceMessage::reopen()); });
        QCOMPARE(delivery, ApplicationInstanceChannel::Delivery::delivered);
        QTRY_COMPARE(reopens.size(), 1);
    }

    void runningInstanceRefusesBadMessages()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("instance"));
        ApplicationInstanceChannel channel(path);
        QVERIFY(channel.listen());
        QSignalSpy urls(&channel, &ApplicationInstanceChannel::urlReceived);

        // A refused URL is answered as such; an endless message is cut off without an answer.
        QLocalSocket refused;
        refused.connectToServer(path);
        QVERIFY(refused.waitForConnected(1000));
        refused.write("open-url file:///etc/passwd\n");
        QTRY_VERIFY(refused.bytesAvailable() > 0 || refused.state() == QLocalSocket::UnconnectedState);
        QCOMPARE(refused.readAll(), QByteArray("refused\n"));

        QLocalSocket flood;
        flood.connectToServer(path);
        QVERIFY(flood.waitForConnected(1000));
        flood.write(QByteArray(3 * InstanceMessage::maximumBytes, 'a'));
        QTRY_COMPARE(flood.state(), QLocalSocket::UnconnectedState);
        QCOMPARE(flood.readAll(), QByteArray());
        QCOMPARE(urls.size(), 0);
    }

    void staleSocketIsReplaced()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("instance"));
        // A crashed instance leaves its socket file behind with nobody listening.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(path);
        std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        ::close(fd);
        QVERIFY(QFile::exists(path));
        ApplicationInstanceChannel next(path);
        QVERIFY(next.listen());
        QVERIFY(next.isListening());
    }

    // The lock decides, not the socket: a start cannot take over while the instance holds the lock,
    // even with its socket gone; once the instance ends, the next start can.
    void lockKeepsOneInstance()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("instance"));
        auto first = std::make_unique<ApplicationInstanceChannel>(path);
        QVERIFY(first->listen());
        QVERIFY(QFile::remove(path));
        ApplicationInstanceChannel second(path);
        QVERIFY(!second.listen());
        QVERIFY(!QFile::exists(path));
        first.reset();
        QVERIFY(second.listen());
        QVERIFY(second.isListening());
    }

private:
    // Runs a blocking second start on another thread while this one serves the running instance.
    template <typename F>
    static void runBlockingPeer(F peer)
    {
        std::atomic<bool> done = false;
        std::thread thread([&] {
            peer();
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 5000);
        thread.join();
    }
};

QTEST_MAIN(ShellRulesTest)
#include "tst_shell_rules.moc"
