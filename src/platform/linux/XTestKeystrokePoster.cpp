#include "platform/KeystrokePoster.h"
#include "platform/linux/LinuxAdapters.h"
#include "platform/linux/XcbReply.h"
#include "platform/SyntheticInput.h"
#include "platform/linux/X11KeyCodes.h"
#include "platform/linux/X11KeycodeLookup.h"

#include "core/Logging.h"

#include <QSocketNotifier>
#include <QTimer>

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon.h>

#include "platform/linux/X11GrabProbe.h"

#include <array>
#include <functional>
#include <map>
#include <bitset>
#include <memory>
#include <optional>

namespace qorvel {

namespace {

const QLoggingCategory &lcInsertion() { return logCategory("TextInsertion"); }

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

using KeySet = std::bitset<256>;

// The keymap's modifier map: which keycodes set which of the eight modifiers, read afresh.
class ModifierMap {
public:
    explicit ModifierMap(Display *display)
    {
        XModifierKeymap *map = XGetModifierMapping(display);
        if (!map)
            return;
        take(map->modifiermap, map->max_keypermod);
        XFreeModifiermap(map);
    }
    explicit ModifierMap(xcb_get_modifier_mapping_reply_t *reply)
    {
        if (reply)
            take(xcb_get_modifier_mapping_keycodes(reply), reply->keycodes_per_modifier);
    }

    bool isModifier(unsigned keycode) const { return keycode < 256 && m_all.test(keycode); }

    // The key that sets `modifier`, preferring the one whose symbol says so (Control_L over a Caps
    // Lock key that a keymap also made a Control).
    std::optional<unsigned> keyFor(Display *display, int modifier, KeySym preferred, KeySym other) const
    {
        const auto &keys = m_byModifier[size_t(modifier)];
        for (KeySym wanted : {preferred, other})
            for (unsigned kc : keys)
                if (XkbKeycodeToKeysym(display, KeyCode(kc), 0, 0) == wanted)
                    return kc;
        if (!keys.empty())
            return keys.front();
        return std::nullopt;
    }

private:
    void take(const KeyCode *codes, int perModifier)
    {
        for (int mod = 0; mod < 8; ++mod)
            for (int i = 0; i < perModifier; ++i) {
                const KeyCode kc = codes[mod * perModifier + i];
                if (kc) {
                    m_byModifier[size_t(mod)].push_back(kc);
                    m_all.set(kc);
                }
            }
    }

    std::array<std::vector<unsigned>, 8> m_byModifier;
    KeySet m_all;
};

// XTest on a Display of our own, so our requests never interleave with Qt's connection. The same
// connection watches the raw key stream: its own keystrokes and everyone else's arrive there in the
// server's order, which tells the user's typing apart from ours and a released modifier that the
// user let go of from one still held.
class XTestKeystrokePoster final : public KeystrokePoster {
public:
    ~XTestKeystrokePoster() override
    {
        releaseSpareKeys();
        m_notifier.reset();
        m_probe.reset();
        if (m_display)
            XCloseDisplay(m_display);
    }

    // Followed in the raw key stream, without asking the server: a release still on its way only
    // makes the caller wait a little longer, and posting reads the keys down afresh.
    QList<uint16_t> heldModifierKeys() override
    {
        QList<uint16_t> held;
        if (!open())
            return held;
        drain();
        for (unsigned kc = 8; kc < 256; ++kc)
            if (m_down.test(kc) && isModifierKeysym(XkbKeycodeToKeysym(m_display, KeyCode(kc), 0, 0)))
                held.append(X11KeyCodes::macKeyCode(kc));
        return held;
    }

    quint64 userKeyPresses() override
    {
        if (!open())
            return 0;
        // The modifier map's round trip is answered after every event the server queued for us before it.
        m_modifiers = std::make_unique<ModifierMap>(m_display);
        drain();
        return m_observedPresses - m_postedPresses;
    }

    quint64 userPointerPresses() override
    {
        if (!open())
            return 0;
        XSync(m_display, False);
        drain();
        return m_pointerPresses;
    }

    bool post(const QList<SyntheticKeyEvent> &events) override { return postChecked(events, std::nullopt); }

    bool postUnlessUserTyped(const QList<SyntheticKeyEvent> &events, quint64 seenUserKeyPresses) override
    {
        return postChecked(events, seenUserKeyPresses);
    }

    bool typeText(const QString &text, std::optional<quint64> seenUserKeyPresses) override
    {
        const QList<uint> characters = text.toUcs4();
        if (characters.isEmpty() || std::any_of(characters.cbegin(), characters.cend(), [](uint c) {
                return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029;
            }))
            return false;
        if (!open())
            return false;
        const bool typed = inject(seenUserKeyPresses, true, [&](const ModifierMap &modifiers) {
            return typingTransitions(characters, modifiers);
        });
        // Spare keys keep their characters a while: an application reads the keymap when it takes the
        // key, which may be seconds later on a busy machine.
        if (!m_spare.empty())
            m_spareRelease.start();
        return typed;
    }

private:
    using Transitions = QList<std::pair<unsigned, bool>>;

    bool postChecked(const QList<SyntheticKeyEvent> &events, std::optional<quint64> seenUserKeyPresses)
    {
        if (!open())
            return false;
        return inject(seenUserKeyPresses, false, [&](const ModifierMap &modifiers) -> std::optional<Transitions> {
            Transitions transitions;
            for (const auto &event : events) {
                const auto kc = keycodeOf(event.keyCode, modifiers);
                if (!kc) {
                    qCWarning(lcInsertion) << "No keycode for virtual key" << event.keyCode;
                    return std::nullopt;
                }
                transitions.append({*kc, event.down});
            }
            return transitions;
        });
    }

    // Posts the transitions `resolve` gives for the modifier map read now, with the user's modifiers
    // released around them; `typing` also lifts Caps Lock for their span, which would change letters.
    bool inject(std::optional<quint64> seenUserKeyPresses, bool typing,
                const std::function<std::optional<Transitions>(const ModifierMap &)> &resolve)
    {
        // Whether another client grabs the keyboard, the modifier map and the keys down, asked together:
        // one wait for the server instead of three.
        xcb_connection_t *c = XGetXCBConnection(m_display);
        const xcb_window_t probe = xcb_window_t(m_probe->window());
        const auto grabCookie = xcb_grab_keyboard(c, 0, probe, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        const auto mapCookie = xcb_get_modifier_mapping(c);
        const auto keysCookie = xcb_query_keymap(c);
        XcbReply<xcb_grab_keyboard_reply_t> grab(xcb_grab_keyboard_reply(c, grabCookie, nullptr));
        XcbReply<xcb_get_modifier_mapping_reply_t> map(xcb_get_modifier_mapping_reply(c, mapCookie, nullptr));
        XcbReply<xcb_query_keymap_reply_t> keys(xcb_query_keymap_reply(c, keysCookie, nullptr));
        if (grab && grab->status == XCB_GRAB_STATUS_SUCCESS) {
            // Not expected for an unmapped window; never kept, whatever happens next.
            xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
            xcb_flush(c);
        }
        if (!map || !keys)
            return false;
        const ModifierMap modifiers(map.get());
        if (grab && X11GrabProbe::heldByAnotherClient(grab->status)) {
            qCWarning(lcInsertion) << "Another program holds the keyboard: no keystroke sent";
            return false;
        }
        const std::optional<Transitions> resolved = resolve(modifiers);
        if (!resolved)
            return false;
        const Transitions &transitions = *resolved;

        // Ends after the last XSync below: the key monitor then takes in the raw events of these keys
        // while the span is still marked, and drops them.
        SyntheticInput::Scope scope;
        ErrorTrap trap(m_display);
        m_modifiers = std::make_unique<ModifierMap>(modifiers);
        // The keymap's round trip is the last moment before our keys: every key the server took in
        // before it is counted, and ours follow at once.
        const KeySet down = keySet(keys->keys);
        drain();
        if (seenUserKeyPresses && m_observedPresses - m_postedPresses != *seenUserKeyPresses) {
            qCInfo(lcInsertion) << "The user typed: no keystroke sent";
            return false;
        }
        m_releases.fill(0);

        // The user's modifiers would turn Control+C into something else. XTest releases only keys held
        // through XTest; a key held on a keyboard stays down, and then nothing is sent.
        KeySet held;
        for (unsigned kc = 8; kc < 256; ++kc)
            if (down.test(kc) && modifiers.isModifier(kc) && isModifierKeysym(XkbKeycodeToKeysym(m_display, KeyCode(kc), 0, 0)))
                held.set(kc);
        std::array<int, 256> ourReleases{};
        for (unsigned kc = 0; kc < 256; ++kc)
            if (held.test(kc)) {
                XTestFakeKeyEvent(m_display, kc, False, CurrentTime);
                ++ourReleases[kc];
            }
        // Nothing released (the usual case): nothing can still be down, and no round trip tells so.
        KeySet stillDown;
        if (held.any()) {
            XSync(m_display, False);
            stillDown = keysDown() & held;
        }

        bool ok = stillDown.none() && !trap.failed();
        if (!stillDown.none())
            qCWarning(lcInsertion) << "A modifier held on the keyboard cannot be released: no keystroke sent";
        XkbStateRec state{};
        const bool capsLocked = typing && XkbGetState(m_display, XkbUseCoreKbd, &state) == Success
                                && (state.locked_mods & LockMask);
        if (capsLocked)
            XkbLockModifiers(m_display, XkbUseCoreKbd, LockMask, 0);
        if (ok) {
            QList<unsigned> pressed;
            for (const auto &[kc, down] : transitions) {
                if (!XTestFakeKeyEvent(m_display, kc, down ? True : False, CurrentTime)) {
                    ok = false;
                    break;
                }
                if (down) {
                    pressed.append(kc);
                    if (!modifiers.isModifier(kc))
                        ++m_postedPresses;
                } else {
                    pressed.removeOne(kc);
                    ++ourReleases[kc];
                }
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

        if (capsLocked) {
            XkbLockModifiers(m_display, XkbUseCoreKbd, LockMask, LockMask);
            XSync(m_display, False);
        }
        // Press again what we released, unless the user let go of it meanwhile: the raw stream then
        // holds more releases of that key than we sent.
        drain();
        bool restored = false;
        for (unsigned kc = 0; kc < 256; ++kc)
            if (held.test(kc) && !stillDown.test(kc) && m_releases[kc] <= ourReleases[kc]) {
                XTestFakeKeyEvent(m_display, kc, True, CurrentTime);
                restored = true;
            }
        if (restored)
            XSync(m_display, False);
        if (!ok && stillDown.none())
            qCWarning(lcInsertion) << "The X server refused a synthesized keystroke";
        return ok;
    }

    // Each character's key in the layout's active group, at its first level or with Shift; a spare key
    // given the character where the layout has none.
    std::optional<Transitions> typingTransitions(const QList<uint> &characters, const ModifierMap &modifiers)
    {
        XkbStateRec state{};
        XkbGetState(m_display, XkbUseCoreKbd, &state);
        int minKeycode = 8, maxKeycode = 255;
        XDisplayKeycodes(m_display, &minKeycode, &maxKeycode);
        const auto shift = modifiers.keyFor(m_display, ShiftMapIndex, XK_Shift_L, XK_Shift_R);
        std::map<uint, std::pair<unsigned, bool>> keys; // character -> keycode, with Shift
        for (int kc = minKeycode; kc <= maxKeycode; ++kc) {
            if (modifiers.isModifier(unsigned(kc)) || m_spare.count(unsigned(kc)))
                continue;
            for (int level = 0; level < (shift ? 2 : 1); ++level) {
                const KeySym sym = XkbKeycodeToKeysym(m_display, KeyCode(kc), state.group, level);
                const uint character = sym == NoSymbol ? 0 : xkb_keysym_to_utf32(xkb_keysym_t(sym));
                if (character)
                    keys.emplace(character, std::pair(unsigned(kc), level == 1));
            }
        }
        Transitions transitions;
        for (const uint character : characters) {
            auto found = keys.find(character);
            if (found == keys.end()) {
                const auto spare = spareKeyFor(character, characters, minKeycode, maxKeycode);
                if (!spare) {
                    qCWarning(lcInsertion) << "No spare key left to type a character";
                    return std::nullopt;
                }
                found = keys.emplace(character, std::pair(*spare, false)).first;
            }
            const auto [kc, shifted] = found->second;
            if (shifted)
                transitions.append({*shift, true});
            transitions.append({kc, true});
            transitions.append({kc, false});
            if (shifted)
                transitions.append({*shift, false});
        }
        return transitions;
    }

    // A keycode no key of the keymap uses, given `character` (kept from an earlier text when it has it
    // already); one that the same text needs for another character is never taken.
    std::optional<unsigned> spareKeyFor(uint character, const QList<uint> &text, int minKeycode, int maxKeycode)
    {
        const KeySym sym = KeySym(xkb_utf32_to_keysym(character));
        if (sym == NoSymbol)
            return std::nullopt;
        for (const auto &[kc, given] : m_spare)
            if (given == sym)
                return kc;
        std::optional<unsigned> chosen;
        for (int kc = maxKeycode; kc >= minKeycode && !chosen; --kc) {
            const auto ours = m_spare.find(unsigned(kc));
            if (ours != m_spare.end()) {
                const uint holds = xkb_keysym_to_utf32(xkb_keysym_t(ours->second));
                if (!text.contains(holds))
                    chosen = unsigned(kc);
                continue;
            }
            int width = 0;
            KeySym *syms = XGetKeyboardMapping(m_display, KeyCode(kc), 1, &width);
            const bool unused = std::all_of(syms, syms + width, [](KeySym s) { return s == NoSymbol; });
            XFree(syms);
            if (unused)
                chosen = unsigned(kc);
        }
        if (!chosen)
            return std::nullopt;
        KeySym both[2] = {sym, sym};
        XChangeKeyboardMapping(m_display, int(*chosen), 2, both, 1);
        XSync(m_display, False);
        m_spare[*chosen] = sym;
        return chosen;
    }

    // Gives the spare keys back to nobody.
    void releaseSpareKeys()
    {
        if (!m_display || m_spare.empty())
            return;
        for (const auto &entry : m_spare) {
            KeySym none[1] = {NoSymbol};
            XChangeKeyboardMapping(m_display, int(entry.first), 1, none, 1);
        }
        m_spare.clear();
        XSync(m_display, False);
    }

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
            qCWarning(lcInsertion) << "The X server has no XTest extension";
            XCloseDisplay(m_display);
            m_display = nullptr;
            return false;
        }
        m_probe = std::make_unique<X11GrabProbe>(m_display);
        int event = 0, error = 0;
        int xiMajor = 2, xiMinor = 1;
        if (XQueryExtension(m_display, "XInputExtension", &m_xiOpcode, &event, &error)
            && XIQueryVersion(m_display, &xiMajor, &xiMinor) == Success) {
            unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
            XISetMask(bits, XI_RawKeyPress);
            XISetMask(bits, XI_RawKeyRelease);
            XISetMask(bits, XI_RawButtonPress);
            XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
            XISelectEvents(m_display, DefaultRootWindow(m_display), &mask, 1);
        }
        m_modifiers = std::make_unique<ModifierMap>(m_display);
        m_spareRelease.setSingleShot(true);
        m_spareRelease.setInterval(kSpareKeyHoldMs);
        QObject::connect(&m_spareRelease, &QTimer::timeout, &m_spareRelease, [this] { releaseSpareKeys(); });
        // The keys down now; the raw stream tells of every change after this.
        m_down = keysDown();
        // Every key typed anywhere arrives here: read it as it comes, so it never piles up.
        m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(m_display), QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { drain(); });
        drain();
        return true;
    }

    KeySet keysDown()
    {
        char keys[32] = {};
        XQueryKeymap(m_display, keys);
        return keySet(reinterpret_cast<const uint8_t *>(keys));
    }
    static KeySet keySet(const uint8_t *keys)
    {
        KeySet down;
        for (unsigned kc = 0; kc < 256; ++kc)
            if (keys[kc / 8] & (1 << (kc % 8)))
                down.set(kc);
        return down;
    }

    std::optional<unsigned> keycodeOf(uint16_t key, const ModifierMap &modifiers)
    {
        if (key == ModifierKey::control)
            return modifiers.keyFor(m_display, ControlMapIndex, XK_Control_L, XK_Control_R);
        if (key == ModifierKey::shift)
            return modifiers.keyFor(m_display, ShiftMapIndex, XK_Shift_L, XK_Shift_R);
        return X11KeycodeLookup::keycode(key);
    }

    void drain()
    {
        if (!m_display)
            return;
        while (XPending(m_display) > 0) {
            XEvent ev;
            XNextEvent(m_display, &ev);
            if (ev.xcookie.type != GenericEvent || ev.xcookie.extension != m_xiOpcode
                || !XGetEventData(m_display, &ev.xcookie))
                continue;
            const auto *raw = static_cast<const XIRawEvent *>(ev.xcookie.data);
            const unsigned keycode = unsigned(raw->detail);
            const int type = ev.xcookie.evtype;
            XFreeEventData(m_display, &ev.xcookie);
            if (type == XI_RawButtonPress) {
                // The three buttons that click; the wheel's buttons only scroll.
                if (keycode >= 1 && keycode <= 3)
                    ++m_pointerPresses;
                continue;
            }
            if (keycode >= 256)
                continue;
            if (type == XI_RawKeyPress) {
                m_down.set(keycode);
                if (!(m_modifiers && m_modifiers->isModifier(keycode)))
                    ++m_observedPresses;
            } else if (type == XI_RawKeyRelease) {
                m_down.reset(keycode);
                ++m_releases[keycode];
            }
        }
    }

    Display *m_display = nullptr;
    int m_xiOpcode = -1;
    std::unique_ptr<X11GrabProbe> m_probe;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::unique_ptr<ModifierMap> m_modifiers;
    quint64 m_observedPresses = 0;
    quint64 m_pointerPresses = 0;
    quint64 m_postedPresses = 0;
    std::array<int, 256> m_releases{};
    // Keys down as the raw stream has told so far.
    KeySet m_down;
    // Keycodes of no key, given a character to type, and what each was given.
    std::map<unsigned, KeySym> m_spare;
    static constexpr int kSpareKeyHoldMs = 30000;
    QTimer m_spareRelease;
};

} // namespace

std::unique_ptr<KeystrokePoster> makeXTestKeystrokePoster()
{
    return std::make_unique<XTestKeystrokePoster>();
}

} // namespace qorvel
