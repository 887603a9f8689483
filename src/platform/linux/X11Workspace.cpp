#include "platform/Workspace.h"
#include "platform/linux/LinuxAdapters.h"

#include "core/Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <csignal>
#include <sys/types.h>

namespace qorvel {

namespace {

// Windows can vanish between two requests; their errors must not reach Xlib's default handler,
// which exits the process. Nesting-safe: the previous handler comes back at the end.
int g_xErrors = 0;
int countError(Display *, XErrorEvent *)
{
    ++g_xErrors;
    return 0;
}

class ScopedErrorTrap {
public:
    explicit ScopedErrorTrap(Display *display) : m_display(display), m_before(g_xErrors)
    {
        m_previous = XSetErrorHandler(countError);
    }
    ~ScopedErrorTrap()
    {
        settle();
        XSetErrorHandler(m_previous);
    }
    bool failed()
    {
        settle();
        return g_xErrors != m_before;
    }

private:
    // Brings in the errors of every request sent so far. When the last request was itself answered
    // (a property read), the errors of all before it have already arrived: no round trip is needed.
    void settle()
    {
        if (LastKnownRequestProcessed(m_display) + 1 != XNextRequest(m_display))
            XSync(m_display, False);
    }

    Display *m_display;
    int m_before;
    int (*m_previous)(Display *, XErrorEvent *) = nullptr;
};

// Process start time in clock ticks after boot: field 22 of /proc/<pid>/stat. The command name in
// field 2 may hold spaces and parentheses, so the fields are counted after its last ')'.
std::optional<qint64> processStartTime(qint32 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray stat = file.read(4096);
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // After the name: field 3 (state) is index 0, so field 22 is index 19.
    if (fields.size() < 20)
        return std::nullopt;
    bool ok = false;
    const qint64 ticks = fields.at(19).toLongLong(&ok);
    return ok ? std::optional<qint64>(ticks) : std::nullopt;
}

class X11Workspace final : public Workspace {
public:
    ~X11Workspace() override
    {
        if (m_display)
            XCloseDisplay(m_display);
    }

    std::optional<RunningApplication> frontmostApplication() override
    {
        Display *display = this->display();
        if (!display)
            return std::nullopt;
        ScopedErrorTrap trap(display);
        // Nothing to ask while the answer still holds: a change of the active window or of the focus,
        // or the window's end (a process that ends loses its windows), is told by a notice read
        // without a round trip. Reading the process's start time alone costs a tenth of a millisecond.
        if (takeNotices(display) && m_last && m_watched == m_lastWindow)
            return m_last;
        m_watched = 0;
        Window window = activeWindow(display);
        if (!window) {
            int revert = 0;
            XGetInputFocus(display, &window, &revert);
            if (window == None || window == PointerRoot)
                return std::nullopt;
        }
        const auto [client, pid] = clientWindow(display, window);
        if (!client || pid <= 0 || trap.failed())
            return std::nullopt;
        const auto launchDate = processStartTime(qint32(pid));
        if (!launchDate)
            return std::nullopt; // not a process of this machine (or already gone)
        // The same window of the same process as last time: its names are known (the focus is asked
        // for several times in one correction, each a handful of round trips to the X server).
        if (m_last && m_lastWindow == client && m_last->processIdentifier == qint32(pid)
            && m_last->launchDate == launchDate) {
            watch(display, client);
            return m_last;
        }

        RunningApplication app;
        app.processIdentifier = qint32(pid);
        app.launchDate = launchDate;
        const QString wmClass = windowClass(display, client);
        QString id = utf8Property(display, client, atom(display, "_GTK_APPLICATION_ID"));
        if (id.isEmpty())
            id = utf8Property(display, client, atom(display, "_KDE_NET_WM_DESKTOP_FILE"));
        if (id.isEmpty())
            id = wmClass;
        if (!id.isEmpty())
            app.bundleIdentifier = id;
        if (!wmClass.isEmpty())
            app.localizedName = wmClass;
        const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(app.processIdentifier)).symLinkTarget();
        if (!exe.isEmpty()) {
            app.executablePath = exe;
            app.bundleLocation = QFileInfo(exe).absolutePath();
        }
        if (!app.localizedName) {
            QFile comm(QStringLiteral("/proc/%1/comm").arg(app.processIdentifier));
            if (comm.open(QIODevice::ReadOnly))
                app.localizedName = QString::fromUtf8(comm.readAll().trimmed());
        }
        // Names read from a window that vanished meanwhile are not kept.
        if (!trap.failed()) {
            m_last = app;
            m_lastWindow = client;
            watch(display, client);
        }
        return app;
    }

    bool isRunning(qint32 pid, std::optional<qint64> launchDate) override
    {
        if (pid <= 0)
            return false;
        if (::kill(pid, 0) != 0 && errno != EPERM)
            return false;
        if (!launchDate)
            return true;
        return processStartTime(pid) == launchDate;
    }

private:
    Display *display()
    {
        if (!m_display && !m_tried) {
            m_tried = true;
            m_display = XOpenDisplay(nullptr);
            if (!m_display)
                qCWarning(logCategory("TextInputInspection")) << "Could not open the X display";
            else
                XSelectInput(m_display, DefaultRootWindow(m_display), PropertyChangeMask);
        }
        return m_display;
    }

    // Reads the notices that arrived; false when the active window or the focus changed, or the
    // watched window ended, since the last answer.
    bool takeNotices(Display *display)
    {
        const Atom active = atom(display, "_NET_ACTIVE_WINDOW");
        bool unchanged = true;
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == PropertyNotify)
                unchanged &= event.xproperty.atom != active;
            else if (event.type == FocusIn || event.type == FocusOut)
                unchanged &= event.xfocus.window != m_watched;
            else if (event.type == DestroyNotify)
                unchanged &= event.xdestroywindow.window != m_watched;
        }
        return unchanged;
    }

    // From now on, the focus leaving the answer's window, or its end, is told (its identifier, were
    // it used again, is never taken for it).
    void watch(Display *display, Window client)
    {
        XSelectInput(display, client, StructureNotifyMask | FocusChangeMask);
        m_watched = client;
    }

    static Atom atom(Display *display, const char *name) { return XInternAtom(display, name, False); }

    static QByteArray property(Display *display, Window window, Atom property, Atom type, int *format = nullptr)
    {
        Atom actualType = None;
        int actualFormat = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        QByteArray bytes;
        if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actualType, &actualFormat,
                               &count, &after, &data) == Success
            && data && actualType != None) {
            const int unit = actualFormat == 32 ? int(sizeof(long)) : actualFormat / 8;
            bytes = QByteArray(reinterpret_cast<const char *>(data), int(count) * unit);
            if (format)
                *format = actualFormat;
        }
        if (data)
            XFree(data);
        return bytes;
    }

    static std::optional<unsigned long> cardinal(Display *display, Window window, Atom name)
    {
        int format = 0;
        const QByteArray bytes = property(display, window, name, XA_CARDINAL, &format);
        if (format != 32 || bytes.size() < int(sizeof(long)))
            return std::nullopt;
        return *reinterpret_cast<const unsigned long *>(bytes.constData());
    }

    static QString utf8Property(Display *display, Window window, Atom name)
    {
        return QString::fromUtf8(property(display, window, name, AnyPropertyType)).section(QChar(0), 0, 0).trimmed();
    }

    static QString windowClass(Display *display, Window window)
    {
        XClassHint hint{};
        QString result;
        if (XGetClassHint(display, window, &hint)) {
            if (hint.res_class)
                result = QString::fromLocal8Bit(hint.res_class);
            if (result.isEmpty() && hint.res_name)
                result = QString::fromLocal8Bit(hint.res_name);
        }
        if (hint.res_name)
            XFree(hint.res_name);
        if (hint.res_class)
            XFree(hint.res_class);
        return result;
    }

    static Window activeWindow(Display *display)
    {
        int format = 0;
        const QByteArray bytes = property(display, DefaultRootWindow(display), atom(display, "_NET_ACTIVE_WINDOW"),
                                          XA_WINDOW, &format);
        if (format != 32 || bytes.size() < int(sizeof(long)))
            return 0;
        return Window(*reinterpret_cast<const unsigned long *>(bytes.constData()));
    }

    // The focus may sit on a child of the application's top-level window: walk up to the window that
    // carries the client properties. The window and its process identifier.
    static std::pair<Window, unsigned long> clientWindow(Display *display, Window window)
    {
        const Atom pidAtom = atom(display, "_NET_WM_PID");
        const Window root = DefaultRootWindow(display);
        for (int depth = 0; window && window != root && depth < 16; ++depth) {
            if (const auto pid = cardinal(display, window, pidAtom))
                return {window, *pid};
            Window rootReturn = 0, parent = 0;
            Window *children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(display, window, &rootReturn, &parent, &children, &count))
                return {0, 0};
            if (children)
                XFree(children);
            window = parent;
        }
        return {0, 0};
    }

    Display *m_display = nullptr;
    bool m_tried = false;
    std::optional<RunningApplication> m_last;
    Window m_lastWindow = 0;
    // The window whose notices are read: while it is m_lastWindow, m_last still answers.
    Window m_watched = 0;
};

} // namespace

std::unique_ptr<Workspace> makeX11Workspace()
{
    return std::make_unique<X11Workspace>();
}

} // namespace qorvel
