#include "platform/SecureInput.h"

#include <QtGlobal>

#include <X11/Xlib.h>

#include "platform/linux/X11GrabProbe.h"

#include <memory>

namespace qorvel {

namespace {

// X11 has no "secure input" flag; what password prompts and screen lockers do is take an active
// grab of the keyboard, which the probe sees without taking one itself.
class X11SecureInput final : public SecureInput {
public:
    ~X11SecureInput() override
    {
        m_probe.reset();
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
            m_probe = std::make_unique<X11GrabProbe>(m_display);
        }
        return m_probe->keyboardGrabbedByAnotherClient();
    }

private:
    Display *m_display = nullptr;
    std::unique_ptr<X11GrabProbe> m_probe;
};

} // namespace

SecureInput &SecureInput::system()
{
    static X11SecureInput input;
    return input;
}

} // namespace qorvel
