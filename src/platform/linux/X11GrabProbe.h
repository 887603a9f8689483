#pragma once

// Xlib types only; include this after <X11/Xlib.h>.

namespace qorvel {

// Tells whether another client holds an active grab of the keyboard (a password prompt, a screen
// locker, an open menu) without taking one. A grab we won would move the focus away from the
// target for a moment (it sees a focus-out and a focus-in) and could take a key typed at that
// instant. The server checks for another client's grab before anything else, so a grab asked for
// an unmapped window of ours answers "already grabbed" or "not viewable" and never succeeds.
class X11GrabProbe {
public:
    explicit X11GrabProbe(Display *display);
    ~X11GrabProbe();
    X11GrabProbe(const X11GrabProbe &) = delete;
    X11GrabProbe &operator=(const X11GrabProbe &) = delete;

    bool keyboardGrabbedByAnotherClient();
    // The unmapped window the probe asks a grab for, and what a grab's status tells.
    unsigned long window() const { return m_window; }
    static bool heldByAnotherClient(int grabStatus);

private:
    Display *m_display;
    unsigned long m_window = 0;
};

} // namespace qorvel
