#include "app/QorvelMain.h"

#include "shell/QorvelApp.h"

#include "core/Paths.h"
#include "core/Sleeper.h"
#include "core/UserDefaults.h"
#include "foundation/QorvelAppEnvironment.h"
#include "foundation/QorvelDiagnostics.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace qorvel::QorvelApp {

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

int run(QApplication &app) { return run(app, AppDelegate::Dependencies::system()); }

int main(int argc, char **argv, const std::function<void(AppDelegate::Dependencies &)> &adjust)
{
    QApplication app(argc, argv);
    prepare(app);
    AppDelegate::Dependencies dependencies = AppDelegate::Dependencies::system();
    if (adjust)
        adjust(dependencies);
    const int status = run(app, std::move(dependencies));
    finish();
    return status;
}

} // namespace qorvel::QorvelApp
