#include "platform/SyntheticInput.h"
#include "platform/linux/LinuxAdapters.h"
#include "platform/linux/X11KeyCodes.h"
#include "platform/linux/X11KeycodeLookup.h"
#include "platform/linux/X11RawInputStream.h"
#include "platform/linux/XcbReply.h"

#include "core/Logging.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSocketNotifier>

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include "platform/linux/X11ErrorTrap.h"
#include "platform/linux/X11GrabProbe.h"
#include "platform/linux/X11SpareKeyRecord.h"
#include "platform/linux/XTestKeystrokePoster.h"

#include <poll.h>

#include <algorithm>

namespace qorvel {

namespace {

const QLoggingCategory &lcInsertion() { return logCategory("TextInsertion"); }

} // namespace

// Opened at once where it can be, so that keys a crashed run left mapped come back now.
XTestKeystrokePoster::XTestKeystrokePoster()
{
    if (QCoreApplication::instance())
        open();
}

XTestKeystrokePoster::~XTestKeystrokePoster()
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
QList<uint16_t> XTestKeystrokePoster::heldModifierKeys()
{
    QList<uint16_t> held;
    if (!open())
        return held;
    drain();
    for (unsigned kc = 8; kc < 256; ++kc)
        if (m_raw.isDown(kc) && isModifierKeysym(XkbKeycodeToKeysym(m_display, KeyCode(kc), 0, 0)))
            held.append(X11KeyCodes::macKeyCode(kc));
    return held;
}

quint64 XTestKeystrokePoster::userKeyPresses()
{
    if (!open())
        return 0;
    // The modifier map's round trip is answered after every event the server queued for us before it.
    m_raw.setModifierKeys(X11ModifierMap(m_display).keys());
    drain();
    return m_raw.userKeyPresses();
}

UserPresses XTestKeystrokePoster::userPresses()
{
    const quint64 keys = userKeyPresses();
    return {keys, m_raw.pointerPresses()};
}

quint64 XTestKeystrokePoster::userPointerPresses()
{
    if (!open())
        return 0;
    XSync(m_display, False);
    drain();
    return m_raw.pointerPresses();
}

// Read from what the stream told so far (a key held long enough to repeat was told long before), and
// asked of the server only when a key is held: a release the stream never told of holds no key forever.
bool XTestKeystrokePoster::userKeyHeld()
{
    if (!open())
        return false;
    drain();
    const KeySet held = m_raw.userKeysHeld();
    return held.any() && (held & keysDown()).any();
}

void XTestKeystrokePoster::excuseKeysDown()
{
    if (!open())
        return;
    // The round trip is answered after every event the server queued for us before it: the press
    // of a trigger that another connection saw is here too.
    XSync(m_display, False);
    drain();
    m_raw.excuseKeysDown();
}

bool XTestKeystrokePoster::postUnlessUserTyped(const QList<SyntheticKeyEvent> &events, quint64 seenUserKeyPresses)
{
    return postChecked(events, seenUserKeyPresses);
}

bool XTestKeystrokePoster::typeText(const QString &text, std::optional<quint64> seenUserKeyPresses)
{
    const QList<uint> characters = text.toUcs4();
    if (characters.isEmpty() || std::any_of(characters.cbegin(), characters.cend(), [](uint c) {
            return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029;
        }))
        return false;
    if (!open())
        return false;
    releaseSpareKeys(false);
    const bool typed = inject(seenUserKeyPresses, true, [&](const X11ModifierMap &modifiers) {
        return typingTransitions(characters, modifiers);
    });
    scheduleSpareKeyRelease();
    return typed;
}

bool XTestKeystrokePoster::postChecked(const QList<SyntheticKeyEvent> &events,
                                       std::optional<quint64> seenUserKeyPresses)
{
    if (!open())
        return false;
    return inject(seenUserKeyPresses, false, [&](const X11ModifierMap &modifiers) -> std::optional<Transitions> {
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
bool XTestKeystrokePoster::inject(std::optional<quint64> seenUserKeyPresses, bool typing,
                                  const std::function<std::optional<Transitions>(const X11ModifierMap &)> &resolve)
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
    const X11ModifierMap modifiers(map.get());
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
    X11ErrorTrap trap(m_display);
    m_raw.setModifierKeys(modifiers.keys());
    // The keymap's round trip is the last moment before our keys: every key the server took in
    // before it is counted, and ours follow at once.
    const KeySet down = keySet(keys->keys);
    drain();
    if (seenUserKeyPresses && m_raw.userKeyPresses() != *seenUserKeyPresses) {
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
                m_raw.posted(kc, true);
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
    // The server sent the raw events of our keys before answering the round trips above: a press of
    // ours that never came was refused, and the next press of that key is the user's.
    m_raw.settled();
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

bool XTestKeystrokePoster::open()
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
    m_xiOpcode = followRawInput(m_display);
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
    m_raw.setModifierKeys(X11ModifierMap(m_display).keys());
    m_clock.start();
    {
        X11ErrorTrap trap(m_display);
        if (const int reclaimed = X11SpareKeyRecord::reclaimLeftovers(m_display))
            qCInfo(lcInsertion) << "Gave back" << reclaimed << "spare keys an earlier run left mapped";
    }
    m_spareRelease.setSingleShot(true);
    QObject::connect(&m_spareRelease, &QTimer::timeout, &m_spareRelease, [this] {
        releaseSpareKeys(false);
        scheduleSpareKeyRelease();
    });
    // The keys down now; the raw stream tells of every change after this.
    m_raw.setKeysDown(keysDown());
    // Every key typed anywhere arrives here: read it as it comes, so it never piles up.
    m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(m_display), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { drain(); });
    drain();
    return true;
}

KeySet XTestKeystrokePoster::keysDown()
{
    char keys[32] = {};
    XQueryKeymap(m_display, keys);
    return keySet(reinterpret_cast<const uint8_t *>(keys));
}

KeySet XTestKeystrokePoster::keySet(const uint8_t *keys)
{
    KeySet down;
    for (unsigned kc = 0; kc < 256; ++kc)
        if (keys[kc / 8] & (1 << (kc % 8)))
            down.set(kc);
    return down;
}

std::optional<unsigned> XTestKeystrokePoster::keycodeOf(uint16_t key, const X11ModifierMap &modifiers)
{
    if (key == ModifierKey::control)
        return modifiers.keyFor(m_display, ControlMapIndex, XK_Control_L, XK_Control_R);
    if (key == ModifierKey::shift)
        return modifiers.keyFor(m_display, ShiftMapIndex, XK_Shift_L, XK_Shift_R);
    return X11KeycodeLookup::keycode(key);
}

// Handles events as they come until `done` or the time is up.
bool XTestKeystrokePoster::waitForEvents(const std::function<bool()> &done, int timeoutMs)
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

void XTestKeystrokePoster::drain()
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
        const uint32_t detail = uint32_t(raw->detail);
        const X11RawInput::Seen seen = m_raw.take(ev.xcookie.evtype, detail, uint32_t(raw->flags));
        XFreeEventData(m_display, &ev.xcookie);
        if (seen == X11RawInput::Seen::keyRelease)
            ++m_releases[detail];
    }
}

// A change of the keymap or of the active layout, or the answer to our ping.
bool XTestKeystrokePoster::takeKeymapOrPong(const XEvent &ev)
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

void XTestKeystrokePoster::markMapped(int first, int count)
{
    for (int kc = std::max(first, 0); kc < std::min(first + count, 256); ++kc)
        m_mapped.set(size_t(kc));
}

std::unique_ptr<KeystrokePoster> makeXTestKeystrokePoster()
{
    return std::make_unique<XTestKeystrokePoster>();
}

} // namespace qorvel
