// A system tray of the freedesktop protocol for a display that has none (Xvfb): it owns the tray
// selection, embeds the first icon that asks to dock and prints when the request came, in
// nanoseconds of the wall clock (as `date +%s%N` gives them), then keeps the icon until killed.
//   bench_tray_host   (prints "ready" once it owns the selection, then "docked <ns>")
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <ctime>

int main()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    const Window tray = XCreateSimpleWindow(display, root, 0, 0, 64, 24, 0, 0, 0);
    char selectionName[32];
    std::snprintf(selectionName, sizeof selectionName, "_NET_SYSTEM_TRAY_S%d", screen);
    const Atom selection = XInternAtom(display, selectionName, False);
    const Atom opcode = XInternAtom(display, "_NET_SYSTEM_TRAY_OPCODE", False);
    const Atom manager = XInternAtom(display, "MANAGER", False);
    const Atom orientation = XInternAtom(display, "_NET_SYSTEM_TRAY_ORIENTATION", False);
    long horizontal = 0;
    XChangeProperty(display, tray, orientation, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(&horizontal), 1);
    XMapWindow(display, tray);
    XSetSelectionOwner(display, selection, tray, CurrentTime);
    if (XGetSelectionOwner(display, selection) != tray) {
        std::fprintf(stderr, "another tray owns the selection\n");
        return 1;
    }
    XClientMessageEvent announce{};
    announce.type = ClientMessage;
    announce.window = root;
    announce.message_type = manager;
    announce.format = 32;
    announce.data.l[0] = CurrentTime;
    announce.data.l[1] = long(selection);
    announce.data.l[2] = long(tray);
    XSendEvent(display, root, False, StructureNotifyMask, reinterpret_cast<XEvent *>(&announce));
    XFlush(display);
    std::printf("ready\n");
    std::fflush(stdout);

    bool docked = false;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != ClientMessage || event.xclient.message_type != opcode || event.xclient.data.l[1] != 0)
            continue; // only SYSTEM_TRAY_REQUEST_DOCK
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        const Window icon = Window(event.xclient.data.l[2]);
        XReparentWindow(display, icon, tray, 0, 0);
        XMapWindow(display, icon);
        XFlush(display);
        if (!docked) {
            std::printf("docked %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
            std::fflush(stdout);
            docked = true;
        }
    }
}
