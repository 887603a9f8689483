#pragma once

// Xlib types only; include this after <X11/Xlib.h>.

namespace qorvel {

// Collects X errors of one display for the span of one injection (Xlib's handler is process-wide;
// errors of other displays go to the previous handler).
class X11ErrorTrap {
public:
    explicit X11ErrorTrap(Display *display)
    {
        s_display = display;
        s_failed = false;
        m_previous = XSetErrorHandler(&X11ErrorTrap::handle);
        s_previous = m_previous;
    }
    ~X11ErrorTrap()
    {
        XSetErrorHandler(m_previous);
        s_display = nullptr;
        s_previous = nullptr;
    }
    X11ErrorTrap(const X11ErrorTrap &) = delete;
    X11ErrorTrap &operator=(const X11ErrorTrap &) = delete;
    bool failed() const { return s_failed; }

private:
    static int handle(Display *display, XErrorEvent *event)
    {
        if (display == s_display) {
            s_failed = true;
            return 0;
        }
        return s_previous ? s_previous(display, event) : 0;
    }

    XErrorHandler m_previous = nullptr;
    static inline Display *s_display = nullptr;
    static inline bool s_failed = false;
    static inline XErrorHandler s_previous = nullptr;
};

} // namespace qorvel
