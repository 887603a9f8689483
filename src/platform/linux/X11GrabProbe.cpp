#include <X11/Xlib.h>

#include "platform/linux/X11GrabProbe.h"

namespace qorvel {

X11GrabProbe::X11GrabProbe(Display *display) : m_display(display)
{
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    // Never mapped: that is what makes the probe harmless.
    m_window = XCreateWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent,
                             CWOverrideRedirect, &attributes);
}

X11GrabProbe::~X11GrabProbe()
{
    if (m_window)
        XDestroyWindow(m_display, m_window);
}

bool X11GrabProbe::keyboardGrabbedByAnotherClient()
{
    if (!m_window)
        return false;
    const int status = XGrabKeyboard(m_display, m_window, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (status == GrabSuccess) {
        // Not expected for an unmapped window; never keep it.
        XUngrabKeyboard(m_display, CurrentTime);
        XSync(m_display, False);
        return false;
    }
    return heldByAnotherClient(status);
}

bool X11GrabProbe::heldByAnotherClient(int grabStatus) { return grabStatus == AlreadyGrabbed || grabStatus == GrabFrozen; }

} // namespace qorvel
