#include "platform/SecureInput.h"

#include <QtGlobal>

#include <X11/Xlib.h>

namespace qorvel {

namespace {

// X11 has no "secure input" flag; what password prompts and screen lockers do is take an active
// grab of the keyboard. Trying to grab it ourselves tells whether another client holds one; a grab
// we win is released at once.
class X11SecureInput final : public SecureInput {
public:
    ~X11SecureInput() override
    {
        if (m_display)
            XCloseDisplay(m_display);
    }

    bool isActive() override
    {
        if (!m_display) {
            if (qEnvironmentVariableIsEmpty("DISPLAY"))
                return false;
            m_display = XOpenDisplay(nullptr);
            if (!m_display)
                return false;
        }
        const int result = XGrabKeyboard(m_display, DefaultRootWindow(m_display), False, GrabModeAsync,
                                         GrabModeAsync, CurrentTime);
        if (result == GrabSuccess) {
            XUngrabKeyboard(m_display, CurrentTime);
            XSync(m_display, False);
            return false;
        }
        return result == AlreadyGrabbed || result == GrabFrozen;
    }

private:
    Display *m_display = nullptr;
};

} // namespace

SecureInput &SecureInput::system()
{
    static X11SecureInput input;
    return input;
}

} // namespace qorvel
