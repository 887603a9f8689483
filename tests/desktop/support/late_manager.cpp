// A clipboard manager in sync mode as it behaves on a loaded machine: it reads each new PRIMARY
// selection as soon as the selection changes hands, and puts that text on the clipboard as an item
// of its own DELAY_MS later (seconds on a loaded machine; a few hundredths where it lands while a
// paste of the selection is under way).
//   qorvel_late_manager DELAY_MS OWNER_PROGRAM
// OWNER_PROGRAM is qorvel_clipboard_owner, run with UTF8_STRING=FILE to offer the copy. Prints
// "ready" once it watches. On SIGTERM it ends, with every copy it started.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <poll.h>
#include <vector>

namespace {

volatile std::sig_atomic_t stopping = 0;
void stop(int) { stopping = 1; }

using Clock = std::chrono::steady_clock;

struct Copy {
    Clock::time_point due;
    std::string text;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    const auto delay = std::chrono::milliseconds(std::atol(argv[1]));
    const std::string owner = argv[2];
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return 2;
    int eventBase = 0, errorBase = 0;
    if (!XFixesQueryExtension(display, &eventBase, &errorBase))
        return 2;
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XFixesSelectSelectionInput(display, DefaultRootWindow(display), XA_PRIMARY, XFixesSetSelectionOwnerNotifyMask);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom property = XInternAtom(display, "_LATE_MANAGER", False);
    XSync(display, False);
    std::signal(SIGTERM, stop);
    std::signal(SIGCHLD, SIG_DFL);
    std::printf("ready\n");
    std::fflush(stdout);

    std::vector<Copy> copies;
    std::vector<pid_t> children;
    std::vector<std::string> files;
    while (!stopping) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == eventBase + XFixesSelectionNotify) {
                const auto *notify = reinterpret_cast<XFixesSelectionNotifyEvent *>(&event);
                if (notify->owner != None)
                    XConvertSelection(display, XA_PRIMARY, utf8, property, window, notify->selection_timestamp);
            } else if (event.type == SelectionNotify && event.xselection.property != None) {
                Atom type = None;
                int format = 0;
                unsigned long items = 0, after = 0;
                unsigned char *data = nullptr;
                if (XGetWindowProperty(display, window, property, 0, 1 << 20, True, AnyPropertyType, &type, &format,
                                       &items, &after, &data)
                        == Success
                    && data && format == 8 && items > 0)
                    copies.push_back({Clock::now() + delay, std::string(reinterpret_cast<char *>(data), items)});
                if (data)
                    XFree(data);
            }
        }
        const auto now = Clock::now();
        for (auto it = copies.begin(); it != copies.end();) {
            if (it->due > now) {
                ++it;
                continue;
            }
            const std::string file =
                "/tmp/qorvel-late-manager-" + std::to_string(getpid()) + "-" + std::to_string(files.size());
            files.push_back(file);
            if (FILE *out = std::fopen(file.c_str(), "wb")) {
                std::fwrite(it->text.data(), 1, it->text.size(), out);
                std::fclose(out);
                const std::string argument = "UTF8_STRING=" + file;
                const pid_t child = fork();
                if (child == 0) {
                    std::freopen("/dev/null", "w", stdout);
                    execl(owner.c_str(), owner.c_str(), argument.c_str(), static_cast<char *>(nullptr));
                    _exit(127);
                }
                if (child > 0)
                    children.push_back(child);
            }
            it = copies.erase(it);
        }
        // Copies that lost the clipboard have ended.
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        // Woken for the next copy when it comes due, to the millisecond.
        int wait = 20;
        for (const Copy &copy : copies)
            wait = std::min<int>(wait, int(std::chrono::duration_cast<std::chrono::milliseconds>(copy.due - Clock::now()).count()));
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, std::max(wait, 0));
    }
    for (pid_t child : children)
        kill(child, SIGTERM);
    while (wait(nullptr) > 0) {
    }
    for (const std::string &file : files)
        std::remove(file.c_str());
    XCloseDisplay(display);
    return 0;
}
