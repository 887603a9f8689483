#include "platform/linux/X11ApplicationActivity.h"
#include "platform/linux/LinuxAdapters.h"

#include "core/Logging.h"
#include "platform/Workspace.h"

#include <QDBusConnection>
#include <QSocketNotifier>

// Xlib last: its macros clash with Qt names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace qorvel {

struct X11ApplicationActivity::State {
    Workspace &workspace;
    Display *display = nullptr;
    Atom activeWindowAtom = 0;
    std::unique_ptr<QSocketNotifier> notifier;
    bool sleepWatched = false;
    // The application last reported (pid 0: none yet, or a window of no local process).
    qint32 lastProcess = -1;

    explicit State(Workspace &workspace) : workspace(workspace) {}
};

X11ApplicationActivity::X11ApplicationActivity(Workspace &workspace, QObject *parent)
    : ApplicationActivity(parent), d(std::make_unique<State>(workspace))
{
}

X11ApplicationActivity::~X11ApplicationActivity()
{
    d->notifier.reset();
    if (d->display)
        XCloseDisplay(d->display);
}

bool X11ApplicationActivity::start()
{
    if (!d->sleepWatched) {
        d->sleepWatched = true;
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected()
            || !bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                            this, SLOT(prepareForSleep(bool))))
            qCInfo(logCategory("InputMonitoring")) << "No system bus: sleep notices are unavailable";
    }
    if (d->display)
        return true;
    d->display = XOpenDisplay(nullptr);
    if (!d->display) {
        qCWarning(logCategory("InputMonitoring")) << "Could not open the X display to watch application activation";
        return false;
    }
    d->activeWindowAtom = XInternAtom(d->display, "_NET_ACTIVE_WINDOW", False);
    XSelectInput(d->display, DefaultRootWindow(d->display), PropertyChangeMask);
    XFlush(d->display);
    d->lastProcess = d->workspace.frontmostApplication().value_or(RunningApplication{}).processIdentifier;
    d->notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(d->display), QSocketNotifier::Read);
    connect(d->notifier.get(), &QSocketNotifier::activated, this, [this] { drain(); });
    // Events may already sit in Xlib's queue after the round trips above.
    drain();
    return true;
}

void X11ApplicationActivity::drain()
{
    bool activeChanged = false;
    while (XPending(d->display)) {
        XEvent event;
        XNextEvent(d->display, &event);
        if (event.type == PropertyNotify && event.xproperty.atom == d->activeWindowAtom)
            activeChanged = true;
    }
    if (!activeChanged)
        return;
    const std::optional<RunningApplication> application = d->workspace.frontmostApplication();
    const qint32 process = application ? application->processIdentifier : 0;
    if (process == d->lastProcess)
        return;
    d->lastProcess = process;
    Q_EMIT applicationActivated(application);
}

void X11ApplicationActivity::prepareForSleep(bool start)
{
    if (start)
        Q_EMIT willSleep();
}

std::unique_ptr<ApplicationActivity> makeX11ApplicationActivity(Workspace &workspace)
{
    return std::make_unique<X11ApplicationActivity>(workspace);
}

} // namespace qorvel
