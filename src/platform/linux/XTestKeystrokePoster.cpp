#include "platform/KeystrokePoster.h"
#include "platform/SyntheticInput.h"
#include "platform/linux/X11KeyCodes.h"
#include "platform/linux/X11KeycodeLookup.h"

#include "core/Logging.h"


#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <memory>

namespace qorvel {

namespace {

// Collects X errors of one display for the span of one injection (Xlib's handler is process-wide;
// errors of other displays go to the previous handler).
class ErrorTrap {
public:
    explicit ErrorTrap(Display *display)
    {
        s_display = display;
        s_failed = false;
        m_previous = XSetErrorHandler(&ErrorTrap::handle);
        s_previous = m_previous;
    }
    ~ErrorTrap()
    {
        XSetErrorHandler(m_previous);
        s_display = nullptr;
        s_previous = nullptr;
    }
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

bool isModifierKeysym(KeySym sym)
{
    switch (sym) {
    case XK_Shift_L: case XK_Shift_R:
    case XK_Control_L: case XK_Control_R:
    case XK_Alt_L: case XK_Alt_R:
    case XK_Meta_L: case XK_Meta_R:
    case XK_Super_L: case XK_Super_R:
    case XK_Hyper_L: case XK_Hyper_R:
    case XK_ISO_Level3_Shift: case XK_ISO_Level5_Shift: case XK_Mode_switch:
        return true;
    default:
        return false;
    }
}

// XTest on a Display of our own, so our requests never interleave with Qt's connection.
class XTestKeystrokePoster final : public KeystrokePoster {
public:
    ~XTestKeystrokePoster() override
    {
        if (m_display)
            XCloseDisplay(m_display);
    }

    QList<uint16_t> heldModifierKeys() override
    {
        QList<uint16_t> held;
        if (!open())
            return held;
        char keys[32] = {};
        XQueryKeymap(m_display, keys);
        for (int kc = 8; kc < 256; ++kc) {
            if (!(keys[kc / 8] & (1 << (kc % 8))))
                continue;
            if (isModifierKeysym(XkbKeycodeToKeysym(m_display, KeyCode(kc), 0, 0)))
                held.append(X11KeyCodes::macKeyCode(uint32_t(kc)));
        }
        return held;
    }

    bool post(const QList<SyntheticKeyEvent> &events) override
    {
        QList<std::pair<unsigned, bool>> transitions;
        for (const auto &event : events) {
            const auto kc = X11KeycodeLookup::keycode(event.keyCode);
            if (!kc) {
                qCWarning(logCategory("TextInsertion")) << "No keycode for virtual key" << event.keyCode;
                return false;
            }
            transitions.append({*kc, event.down});
        }
        if (!open())
            return false;

        // Ends after the XSync below: the key monitor then takes in the raw events of these keys
        // while the span is still marked, and drops them.
        SyntheticInput::Scope scope;
        bool ok = true;
        {
            ErrorTrap trap(m_display);
            QList<unsigned> pressed;
            for (const auto &[kc, down] : transitions) {
                if (!XTestFakeKeyEvent(m_display, kc, down ? True : False, CurrentTime)) {
                    ok = false;
                    break;
                }
                if (down)
                    pressed.append(kc);
                else
                    pressed.removeOne(kc);
            }
            XSync(m_display, False);
            if (trap.failed())
                ok = false;
            if (!ok) {
                // Never leave a key of ours down.
                for (auto it = pressed.crbegin(); it != pressed.crend(); ++it)
                    XTestFakeKeyEvent(m_display, *it, False, CurrentTime);
                XSync(m_display, False);
            }
        }
        if (!ok)
            qCWarning(logCategory("TextInsertion")) << "The X server refused a synthesized keystroke";
        return ok;
    }

private:
    bool open()
    {
        if (m_display)
            return true;
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return false;
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            return false;
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(m_display, &eventBase, &errorBase, &major, &minor)) {
            qCWarning(logCategory("TextInsertion")) << "The X server has no XTest extension";
            XCloseDisplay(m_display);
            m_display = nullptr;
            return false;
        }
        return true;
    }

    Display *m_display = nullptr;
};

} // namespace

KeystrokePoster &KeystrokePoster::system()
{
    static XTestKeystrokePoster poster;
    return poster;
}

} // namespace qorvel
