#include "platform/KeystrokePoster.h"
#include "platform/linux/LinuxAdapters.h"
#include "platform/linux/XcbReply.h"
#include "platform/SyntheticInput.h"
#include "platform/linux/X11KeyCodes.h"
#include "platform/linux/X11KeycodeLookup.h"

#include "core/Logging.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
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
#include "platform/linux/X11SpareKeyRecord.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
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
    // Opened at once where it can be, so that keys a crashed run left mapped come back now.
    XTestKeystrokePoster()
    {
        if (QCoreApplication::instance())
            open();
    }

    ~XTestKeystrokePoster() override
    {
        // A clean exit leaves no key mapped and no record behind, once the applications that may still
        // read a spare key of ours said they did.
        if (m_display)
            confirmSpareKeysRead({});
        releaseSpareKeys(true);
        m_record.reset();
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
        releaseSpareKeys(false);
        const bool typed = inject(seenUserKeyPresses, true, [&](const ModifierMap &modifiers) {
            return typingTransitions(characters, modifiers);
        });
        scheduleSpareKeyRelease();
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
        // Keys chosen on a keymap that changed before they are pressed (a new layout, a layout switch,
        // another program's remapping, our own spare keys given their characters) are chosen again.
        std::optional<Transitions> resolved;
        for (int attempt = 0;; ++attempt) {
            drain();
            const quint64 keymapChanges = m_keymapChanges;
            resolved = resolve(modifiers);
            if (!resolved)
                return false;
            drain();
            if (m_keymapChanges == keymapChanges)
                break;
            if (attempt == 2) {
                qCWarning(lcInsertion) << "The keymap kept changing: no keystroke sent";
                return false;
            }
        }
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
            ++m_injections;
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
        const X11CoreKeymap keymap(m_display);
        if (!keymap.isValid())
            return std::nullopt;
        forgetSpareKeysTakenBack(keymap);
        const auto shift = modifiers.keyFor(m_display, ShiftMapIndex, XK_Shift_L, XK_Shift_R);
        std::map<uint, std::pair<unsigned, bool>> keys; // character -> keycode, with Shift
        for (int kc = keymap.minKeycode(); kc <= keymap.maxKeycode(); ++kc) {
            if (modifiers.isModifier(unsigned(kc)) || m_spare.count(unsigned(kc)))
                continue;
            for (int level = 0; level < (shift ? 2 : 1); ++level) {
                const KeySym sym = XkbKeycodeToKeysym(m_display, KeyCode(kc), state.group, level);
                const uint character = sym == NoSymbol ? 0 : xkb_keysym_to_utf32(xkb_keysym_t(sym));
                if (character)
                    keys.emplace(character, std::pair(unsigned(kc), level == 1));
            }
        }
        for (const auto &[kc, spare] : m_spare)
            keys.emplace(xkb_keysym_to_utf32(xkb_keysym_t(spare.sym)), std::pair(kc, false));

        std::vector<uint> missing;
        for (const uint character : characters)
            if (!keys.count(character) && std::find(missing.cbegin(), missing.cend(), character) == missing.cend())
                missing.push_back(character);
        const bool spareKeysUsed = !missing.empty() || std::any_of(characters.cbegin(), characters.cend(), [&](uint c) {
            return m_spare.count(keys.at(c).first) > 0;
        });
        const Window target = spareKeysUsed ? pingableFocusWindow() : None;
        // Characters no key gives yet get spare keys first; the caller then chooses again, on the
        // keymap that holds them.
        if (!missing.empty()) {
            const auto given = giveSpareKeys(missing, characters, keymap);
            if (!given || !letApplicationReadSpareKeys(*given, target))
                return std::nullopt;
            for (size_t i = 0; i < missing.size(); ++i)
                keys.emplace(missing[i], std::pair((*given)[i], false));
        }

        const qint64 now = m_clock.elapsed();
        Transitions transitions;
        for (const uint character : characters) {
            const auto [kc, shifted] = keys.at(character);
            if (const auto found = m_spare.find(kc); found != m_spare.end()) {
                // One ping tells of one application: a key still unread elsewhere waits for its hold.
                SpareKey &spare = found->second;
                const bool unreadElsewhere = spare.injection != 0 && !spare.read && spare.typedInto != target;
                spare = SpareKey{spare.sym, now, unreadElsewhere ? None : target, m_injections + 1, false};
            }
            if (shifted)
                transitions.append({*shift, true});
            transitions.append({kc, true});
            transitions.append({kc, false});
            if (shifted)
                transitions.append({*shift, false});
        }
        return transitions;
    }

    // Spare keys for `missing`, given their characters. A spare key keeps its character while an
    // application may still read an earlier press of it (it reads the keymap when it takes the key,
    // late on a busy machine): it is given another only once the application it was typed into
    // answered a ping sent after that press, or once its hold ran out. Before that a keycode no key
    // uses is taken, and when none is left nothing is typed.
    std::optional<std::vector<unsigned>> giveSpareKeys(const std::vector<uint> &missing, const QList<uint> &text,
                                                       const X11CoreKeymap &keymap)
    {
        std::vector<unsigned> given;
        std::vector<KeySym> syms;
        for (const uint character : missing) {
            const KeySym sym = KeySym(xkb_utf32_to_keysym(character));
            if (sym == NoSymbol) {
                qCWarning(lcInsertion) << "No keysym stands for a character to type";
                return std::nullopt;
            }
            auto kc = freeSpareKey(keymap, text, given);
            if (!kc && confirmSpareKeysRead(text))
                kc = freeSpareKey(keymap, text, given);
            if (!kc) {
                qCWarning(lcInsertion) << "No spare key left to type a character";
                return std::nullopt;
            }
            given.push_back(*kc);
            syms.push_back(sym);
        }
        for (size_t i = 0; i < given.size(); ++i)
            m_spare[given[i]] = SpareKey{syms[i], m_clock.elapsed()};
        // Recorded before they are mapped: a crash in between still leaves the keys to reclaim.
        writeRecord();
        for (size_t i = 0; i < given.size(); ++i) {
            KeySym both[2] = {syms[i], syms[i]};
            m_mapped.reset(given[i]);
            XChangeKeyboardMapping(m_display, int(given[i]), 2, both, 1);
        }
        return given;
    }

    // A keycode no key uses, else a spare key whose application read it and that `text` does not need;
    // none of `taken`.
    std::optional<unsigned> freeSpareKey(const X11CoreKeymap &keymap, const QList<uint> &text,
                                         const std::vector<unsigned> &taken) const
    {
        const auto free = [&](unsigned kc) { return std::find(taken.cbegin(), taken.cend(), kc) == taken.cend(); };
        for (int kc = keymap.maxKeycode(); kc >= keymap.minKeycode(); --kc)
            if (!m_spare.count(unsigned(kc)) && keymap.isUnused(unsigned(kc)) && free(unsigned(kc)))
                return unsigned(kc);
        for (const auto &[kc, spare] : m_spare)
            if (spare.read && !text.contains(xkb_keysym_to_utf32(xkb_keysym_t(spare.sym))) && free(kc))
                return kc;
        return std::nullopt;
    }

    // Asks the applications that spare keys not needed for `text` were typed into whether they read
    // them; true when one did.
    bool confirmSpareKeysRead(const QList<uint> &text)
    {
        std::vector<Window> windows;
        for (const auto &[kc, spare] : m_spare)
            if (!spare.read && spare.typedInto != None && !text.contains(xkb_keysym_to_utf32(xkb_keysym_t(spare.sym)))
                && std::find(windows.cbegin(), windows.cend(), spare.typedInto) == windows.cend())
                windows.push_back(spare.typedInto);
        bool confirmed = false;
        for (const Window window : windows)
            confirmed = ping(window) || confirmed;
        return confirmed;
    }

    // Waits until the server told us of the new characters of `keys` (it tells every client at that
    // moment), then until the application of `target`, where they will be typed, answered a ping sent
    // after that: it then had its turn at the new keymap. Some applications (Chromium) take a changed
    // keymap in only after the next event they handle, and would read a key pressed at once with the
    // old one.
    bool letApplicationReadSpareKeys(const std::vector<unsigned> &keys, Window target)
    {
        {
            ErrorTrap trap(m_display);
            XSync(m_display, False);
            if (trap.failed()) {
                qCWarning(lcInsertion) << "The X server refused a spare key its character";
                return false;
            }
        }
        const auto confirmed = [&] {
            return std::all_of(keys.cbegin(), keys.cend(), [this](unsigned kc) { return m_mapped.test(kc); });
        };
        if (!waitForEvents(confirmed, kConfirmTimeoutMs)) {
            qCWarning(lcInsertion) << "The X server did not confirm a spare key's character";
            return false;
        }
        if (target == None)
            return true;
        qCDebug(lcInsertion) << "Waiting for the focused application to read the spare keys";
        if (ping(target))
            return true;
        qCWarning(lcInsertion) << "The focused application did not answer: no keystroke sent";
        return false;
    }

    // Pings the application of `window` and waits for its answer: it then handled every event sent
    // to it before, and read every spare key typed into it so far.
    bool ping(Window window)
    {
        const Window root = DefaultRootWindow(m_display);
        XEvent ping{};
        ping.xclient.type = ClientMessage;
        ping.xclient.window = window;
        ping.xclient.message_type = m_wmProtocols;
        ping.xclient.format = 32;
        ping.xclient.data.l[0] = long(m_netWmPing);
        ping.xclient.data.l[1] = long(++m_pingToken);
        ping.xclient.data.l[2] = long(window);
        const quint64 injections = m_injections;
        m_ponged = false;
        // The answer goes to the root window, for those who watch its children (GTK, Chromium) or the
        // root itself (Qt).
        XSelectInput(m_display, root, SubstructureNotifyMask | StructureNotifyMask);
        bool sent = false;
        {
            ErrorTrap trap(m_display);
            XSendEvent(m_display, window, False, NoEventMask, &ping);
            XSync(m_display, False);
            sent = !trap.failed();
        }
        const bool answered = sent && waitForEvents([this] { return m_ponged; }, kPingTimeoutMs);
        XSelectInput(m_display, root, NoEventMask);
        XFlush(m_display);
        if (answered)
            for (auto &[kc, spare] : m_spare)
                if (spare.typedInto == window && spare.injection <= injections)
                    spare.read = true;
        return answered;
    }

    // The window of the focused application's that answers pings, or None when it answers none.
    Window pingableFocusWindow()
    {
        ErrorTrap trap(m_display);
        Window focus = None;
        int revert = 0;
        XGetInputFocus(m_display, &focus, &revert);
        const Window root = DefaultRootWindow(m_display);
        for (Window window = focus; window != None && window != PointerRoot && window != root;) {
            Atom *protocols = nullptr;
            int count = 0;
            if (XGetWMProtocols(m_display, window, &protocols, &count)) {
                const bool pings = std::find(protocols, protocols + count, m_netWmPing) != protocols + count;
                XFree(protocols);
                if (pings)
                    return window;
            }
            Window rootReturn = None, parent = None, *children = nullptr;
            unsigned childCount = 0;
            if (!XQueryTree(m_display, window, &rootReturn, &parent, &children, &childCount))
                break;
            if (children)
                XFree(children);
            window = parent;
        }
        return None;
    }

    // Handles events as they come until `done` or the time is up.
    bool waitForEvents(const std::function<bool()> &done, int timeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            drain();
            if (done())
                return true;
            if (deadline.hasExpired())
                return false;
            pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
            poll(&fd, 1, int(std::clamp<qint64>(deadline.remainingTime(), 1, 50)));
        }
    }

    // Spare keys that no longer hold what we gave them (a new layout was loaded) are not ours any more.
    void forgetSpareKeysTakenBack(const X11CoreKeymap &keymap)
    {
        const auto before = m_spare.size();
        std::erase_if(m_spare, [&](const auto &entry) { return !keymap.holdsOnly(entry.first, entry.second.sym); });
        if (m_spare.size() != before)
            writeRecord();
    }

    // Gives the spare keys whose hold ran out (`all`: every one) back to nobody, each only while it
    // still holds what we gave it.
    void releaseSpareKeys(bool all)
    {
        if (!m_display || m_spare.empty())
            return;
        const qint64 now = m_clock.elapsed();
        const X11CoreKeymap keymap(m_display);
        ErrorTrap trap(m_display);
        const auto before = m_spare.size();
        std::erase_if(m_spare, [&](const auto &entry) {
            const auto &[kc, spare] = entry;
            if (!all && now - spare.lastUse < kSpareKeyHoldMs)
                return false;
            if (keymap.holdsOnly(kc, spare.sym)) {
                KeySym none[1] = {NoSymbol};
                XChangeKeyboardMapping(m_display, int(kc), 1, none, 1);
            }
            return true;
        });
        if (m_spare.size() != before)
            writeRecord();
        XSync(m_display, False);
    }

    void scheduleSpareKeyRelease()
    {
        if (m_spare.empty()) {
            m_spareRelease.stop();
            return;
        }
        qint64 firstDue = std::numeric_limits<qint64>::max();
        for (const auto &[kc, spare] : m_spare)
            firstDue = std::min(firstDue, spare.lastUse + kSpareKeyHoldMs);
        m_spareRelease.start(int(std::max<qint64>(firstDue - m_clock.elapsed(), 0)));
    }

    void writeRecord()
    {
        if (!m_record)
            m_record = std::make_unique<X11SpareKeyRecord>(m_display, m_probe->window());
        std::map<unsigned, unsigned long> keys;
        for (const auto &[kc, spare] : m_spare)
            keys.emplace(kc, spare.sym);
        m_record->write(keys);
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
        // Every change of the keymap and of the active layout is told here: keys chosen before one are
        // chosen again, and a spare key is pressed only once its new character was told.
        int xkbOpcode = 0, xkbError = 0, xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
        if (XkbQueryExtension(m_display, &xkbOpcode, &m_xkbEventBase, &xkbError, &xkbMajor, &xkbMinor)) {
            XkbSelectEvents(m_display, XkbUseCoreKbd, XkbMapNotifyMask | XkbNewKeyboardNotifyMask,
                            XkbMapNotifyMask | XkbNewKeyboardNotifyMask);
            XkbSelectEventDetails(m_display, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask, XkbGroupStateMask);
        } else {
            m_xkbEventBase = -1;
        }
        m_wmProtocols = XInternAtom(m_display, "WM_PROTOCOLS", False);
        m_netWmPing = XInternAtom(m_display, "_NET_WM_PING", False);
        m_modifiers = std::make_unique<ModifierMap>(m_display);
        m_clock.start();
        {
            ErrorTrap trap(m_display);
            if (const int reclaimed = X11SpareKeyRecord::reclaimLeftovers(m_display))
                qCInfo(lcInsertion) << "Gave back" << reclaimed << "spare keys an earlier run left mapped";
        }
        m_spareRelease.setSingleShot(true);
        QObject::connect(&m_spareRelease, &QTimer::timeout, &m_spareRelease, [this] {
            releaseSpareKeys(false);
            scheduleSpareKeyRelease();
        });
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
            if (takeKeymapOrPong(ev))
                continue;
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

    // A change of the keymap or of the active layout, or the answer to our ping.
    bool takeKeymapOrPong(const XEvent &ev)
    {
        if (m_xkbEventBase >= 0 && ev.type == m_xkbEventBase) {
            const auto &xkb = reinterpret_cast<const XkbEvent &>(ev);
            if (xkb.any.xkb_type == XkbMapNotify) {
                ++m_keymapChanges;
                if (xkb.map.changed & XkbKeySymsMask)
                    markMapped(xkb.map.first_key_sym, xkb.map.num_key_syms);
            } else if (xkb.any.xkb_type == XkbNewKeyboardNotify) {
                ++m_keymapChanges;
            } else if (xkb.any.xkb_type == XkbStateNotify && (xkb.state.changed & XkbGroupStateMask)) {
                ++m_keymapChanges;
            }
            return true;
        }
        if (ev.type == MappingNotify) {
            // Without XKB the core event tells the same.
            ++m_keymapChanges;
            if (ev.xmapping.request == MappingKeyboard)
                markMapped(ev.xmapping.first_keycode, ev.xmapping.count);
            XMappingEvent mapping = ev.xmapping;
            XRefreshKeyboardMapping(&mapping);
            return true;
        }
        if (ev.type == ClientMessage) {
            const auto &message = ev.xclient;
            if (message.message_type == m_wmProtocols && message.format == 32
                && Atom(message.data.l[0]) == m_netWmPing && message.data.l[1] == long(m_pingToken))
                m_ponged = true;
            return true;
        }
        return ev.type != GenericEvent;
    }

    void markMapped(int first, int count)
    {
        for (int kc = std::max(first, 0); kc < std::min(first + count, 256); ++kc)
            m_mapped.set(size_t(kc));
    }

    Display *m_display = nullptr;
    int m_xiOpcode = -1;
    int m_xkbEventBase = -1;
    std::unique_ptr<X11GrabProbe> m_probe;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::unique_ptr<ModifierMap> m_modifiers;
    quint64 m_observedPresses = 0;
    quint64 m_pointerPresses = 0;
    quint64 m_postedPresses = 0;
    std::array<int, 256> m_releases{};
    // Keys down as the raw stream has told so far.
    KeySet m_down;
    // Changes of the keymap and of the active layout told so far.
    quint64 m_keymapChanges = 0;
    // Keycodes whose new symbols the server told of.
    KeySet m_mapped;
    Atom m_wmProtocols = None;
    Atom m_netWmPing = None;
    unsigned long m_pingToken = 0;
    bool m_ponged = false;
    // Injections of keys so far.
    quint64 m_injections = 0;
    // Keycodes of no key, given a character to type: what each was given, when, where and in which
    // injection it was last typed, and whether that application has read it since.
    struct SpareKey {
        KeySym sym = NoSymbol;
        qint64 lastUse = 0;
        Window typedInto = None;
        quint64 injection = 0;
        bool read = false;
    };
    std::map<unsigned, SpareKey> m_spare;
    std::unique_ptr<X11SpareKeyRecord> m_record;
    QElapsedTimer m_clock;
    static constexpr int kSpareKeyHoldMs = 30000;
    static constexpr int kConfirmTimeoutMs = 2000;
    static constexpr int kPingTimeoutMs = 3000;
    QTimer m_spareRelease;
};

} // namespace

std::unique_ptr<KeystrokePoster> makeXTestKeystrokePoster()
{
    return std::make_unique<XTestKeystrokePoster>();
}

} // namespace qorvel
