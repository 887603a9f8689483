#include "shell/QorvelApp.h"

#include "foundation/QorvelAppEnvironment.h"
#include "foundation/QorvelDiagnostics.h"
#include "shell/AppDelegate.h"
#include "shell/ApplicationInstanceChannel.h"
#include "shell/StartupSplash.h"

#include "core/Paths.h"
#include "core/Sleeper.h"
#include "core/UserDefaults.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace qorvel::QorvelApp {

namespace {

// What a start hands over: the URLs among its arguments, or a request to open again.
QList<InstanceMessage> messagesFor(const QStringList &arguments)
{
    QList<InstanceMessage> messages;
    for (const QString &argument : arguments) {
        if (argument.startsWith(QLatin1Char('-')))
            continue;
        if (const auto message = InstanceMessage::openURL(argument))
            messages << *message;
        else
            std::fprintf(stderr, "qorvel: ignoring an argument that is not a qorvel URL\n");
    }
    return messages;
}

// Gives the running instance this start's messages. noInstance when nobody answered the first one
// (the instance may be starting or ending), so that the caller can try again.
ApplicationInstanceChannel::Delivery handOff(const QString &socketPath, const QList<InstanceMessage> &messages)
{
    using Delivery = ApplicationInstanceChannel::Delivery;
    const QList<InstanceMessage> sent = messages.isEmpty() ? QList<InstanceMessage>{InstanceMessage::reopen()} : messages;
    for (qsizetype i = 0; i < sent.size(); ++i) {
        const Delivery delivery = ApplicationInstanceChannel::forward(socketPath, sent.at(i));
        if (delivery != Delivery::delivered)
            return i == 0 ? delivery : Delivery::refused;
    }
    return Delivery::delivered;
}

int signalSockets[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalSockets[0], &byte, 1);
}

// Ends the event loop cleanly on SIGINT and SIGTERM, so queued diagnostics reach the disk.
void quitOnTerminationSignals(QApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalSockets) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalSockets[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

} // namespace

void prepare(QApplication &app)
{
    // A tray application stays alive without any window.
    app.setQuitOnLastWindowClosed(false);
    quitOnTerminationSignals(app);

    const QorvelRuntimeConfiguration configuration = QorvelAppEnvironment::current();
    const QString folder = configuration.applicationSupportDirectoryName();
    app.setApplicationName(folder);
    app.setApplicationDisplayName(QorvelAppEnvironment::displayName());
    UserDefaults::setSharedFilePath(configDirectory(folder) + QLatin1Char('/') + configuration.bundleIdentifier
                                    + QStringLiteral(".json"));
}

void finish()
{
    // Waits still running (a status icon's reset, a clipboard restore planned after a paste) end as
    // cancelled, and the coroutines waiting finish, before main returns.
    TimerSleeper::endPendingWaits();
    // Before main returns: the records of this run reach the disk while everything they use exists.
    QorvelDiagnostics::shared().finishPendingWrites();
}

int run(QApplication &app, AppDelegate::Dependencies dependencies)
{
    const QList<InstanceMessage> ownMessages = messagesFor(app.arguments().mid(1));
    const QString socketPath = ApplicationInstanceChannel::socketPath(QorvelAppEnvironment::current().bundleIdentifier);
    ApplicationInstanceChannel channel(socketPath);
    // The instance holding the lock may not listen yet, or may be ending: keep trying for a moment,
    // either to hand over or to become the instance.
    const QDeadlineTimer deadline(5 * ApplicationInstanceChannel::timeoutMilliseconds);
    while (!channel.listen()) {
        switch (handOff(socketPath, ownMessages)) {
        case ApplicationInstanceChannel::Delivery::delivered:
            return 0;
        case ApplicationInstanceChannel::Delivery::refused:
            std::fprintf(stderr, "qorvel: the running instance refused the request\n");
            return 1;
        case ApplicationInstanceChannel::Delivery::noInstance:
            break;
        }
        if (deadline.hasExpired()) {
            std::fprintf(stderr, "qorvel: the running instance did not answer\n");
            return 1;
        }
        QThread::msleep(50);
    }

    dependencies.splash.show();
    AppDelegate delegate(std::move(dependencies));

    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &delegate, [&delegate](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            delegate.applicationDidBecomeActive();
    });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, [&delegate] { delegate.applicationWillTerminate(); });

    delegate.applicationWillFinishLaunching(&channel);
    QTimer::singleShot(0, &delegate, [&delegate, ownMessages] {
        delegate.applicationDidFinishLaunching();
        // URLs this start was opened with arrive as events once launching has finished.
        for (const InstanceMessage &message : ownMessages)
            delegate.handleOAuthCallback(message.url);
    });
    return app.exec();
}

} // namespace qorvel::QorvelApp
