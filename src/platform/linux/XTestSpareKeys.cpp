// Typing text as the keyboard would: each character's key in the active layout, or a spare key given
// the character for the time being.
#include "core/Logging.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include "platform/linux/X11ErrorTrap.h"
#include "platform/linux/X11GrabProbe.h"
#include "platform/linux/X11SpareKeyRecord.h"
#include "platform/linux/XTestKeystrokePoster.h"

#include <algorithm>
#include <limits>

namespace qorvel {

namespace {

const QLoggingCategory &lcInsertion() { return logCategory("TextInsertion"); }

} // namespace

// Each character's key in the layout's active group, at its first level or with Shift; a spare key
// given the character where the layout has none.
std::optional<XTestKeystrokePoster::Transitions>
XTestKeystrokePoster::typingTransitions(const QList<uint> &characters, const X11ModifierMap &modifiers)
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
std::optional<std::vector<unsigned>>
XTestKeystrokePoster::giveSpareKeys(const std::vector<uint> &missing, const QList<uint> &text, const X11CoreKeymap &keymap)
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
std::optional<unsigned> XTestKeystrokePoster::freeSpareKey(const X11CoreKeymap &keymap, const QList<uint> &text,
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
bool XTestKeystrokePoster::confirmSpareKeysRead(const QList<uint> &text)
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
bool XTestKeystrokePoster::letApplicationReadSpareKeys(const std::vector<unsigned> &keys, Window target)
{
    {
        X11ErrorTrap trap(m_display);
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
bool XTestKeystrokePoster::ping(Window window)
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
        X11ErrorTrap trap(m_display);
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
Window XTestKeystrokePoster::pingableFocusWindow()
{
    X11ErrorTrap trap(m_display);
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

// Spare keys that no longer hold what we gave them (a new layout was loaded) are not ours any more.
void XTestKeystrokePoster::forgetSpareKeysTakenBack(const X11CoreKeymap &keymap)
{
    const auto before = m_spare.size();
    std::erase_if(m_spare, [&](const auto &entry) { return !keymap.holdsOnly(entry.first, entry.second.sym); });
    if (m_spare.size() != before)
        writeRecord();
}

// Gives the spare keys whose hold ran out (`all`: every one) back to nobody, each only while it
// still holds what we gave it.
void XTestKeystrokePoster::releaseSpareKeys(bool all)
{
    if (!m_display || m_spare.empty())
        return;
    const qint64 now = m_clock.elapsed();
    const X11CoreKeymap keymap(m_display);
    X11ErrorTrap trap(m_display);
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

void XTestKeystrokePoster::scheduleSpareKeyRelease()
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

void XTestKeystrokePoster::writeRecord()
{
    if (!m_record)
        m_record = std::make_unique<X11SpareKeyRecord>(m_display, m_probe->window());
    std::map<unsigned, unsigned long> keys;
    for (const auto &[kc, spare] : m_spare)
        keys.emplace(kc, spare.sym);
    m_record->write(keys);
}

} // namespace qorvel
