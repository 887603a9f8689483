#include "core/Paths.h"
#include "core/UserDefaults.h"
#include "foundation/QorvelAppEnvironment.h"
#include "shell/QorvelApp.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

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

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // A tray application stays alive without any window.
    app.setQuitOnLastWindowClosed(false);
    quitOnTerminationSignals(app);

    using namespace qorvel;
    const QorvelRuntimeConfiguration configuration = QorvelAppEnvironment::current();
    const QString folder = configuration.applicationSupportDirectoryName();
    app.setApplicationName(folder);
    app.setApplicationDisplayName(QorvelAppEnvironment::displayName());
    UserDefaults::setSharedFilePath(configDirectory(folder) + QLatin1Char('/') + configuration.bundleIdentifier
                                    + QStringLiteral(".json"));

    return QorvelApp::run(app);
}
