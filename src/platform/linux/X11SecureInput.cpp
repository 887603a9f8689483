#include "platform/SecureInput.h"
#include "platform/linux/LinuxAdapters.h"

#include <QGuiApplication>
#include <QWindow>
#include <QtGlobal>

#include <xcb/xcb.h>

#include <X11/Xlib.h>

#include "platform/linux/X11GrabProbe.h"

#include <cstdlib>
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
        if (!m_probe->keyboardGrabbedByAnotherClient())
            return false;
        // The grab may be our own: a popup of this application (the menu-bar popover) holds the
        // keyboard while it is open, and would take every key meant for the field. It gives way.
        if (!closeOwnPopups())
            return true;
        return m_probe->keyboardGrabbedByAnotherClient();
    }

private:
    // Closes this process's open popups; true when there was one. Their grab is released on Qt's
    // own connection, so that connection is flushed and waited on before the keyboard is probed again.
    static bool closeOwnPopups()
    {
        bool closed = false;
        for (QWindow *window : QGuiApplication::topLevelWindows())
            if (window->isVisible() && window->type() == Qt::Popup) {
                window->close();
                closed = true;
            }
        if (!closed)
            return false;
        if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
            if (xcb_connection_t *connection = x11->connection())
                std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        return true;
    }

    Display *m_display = nullptr;
    std::unique_ptr<X11GrabProbe> m_probe;
};

} // namespace

std::unique_ptr<SecureInput> makeX11SecureInput()
{
    return std::make_unique<X11SecureInput>();
}

} // namespace qorvel
