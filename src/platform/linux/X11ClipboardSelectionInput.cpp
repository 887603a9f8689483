// The owner's view of the user's keys and pointer buttons: what the user does that can make a program
// paste or copy, in the server's order.
#include "platform/linux/X11ClipboardSelectionOwner.h"
#include "platform/linux/X11RawInput.h"
#include "platform/linux/X11RawInputStream.h"
#include "platform/linux/XcbReply.h"

#include <X11/Xlib-xcb.h>
#include <X11/extensions/XInput2.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace qorvel {

namespace {

// Keysyms, as X names them.
constexpr xcb_keysym_t keyC = 0x63, keyV = 0x76, keyX = 0x78;
constexpr xcb_keysym_t keyInsert = 0xff63, keyPadInsert = 0xff9e, keyDelete = 0xffff, keyPadDelete = 0xff9f;
constexpr xcb_keysym_t keyMenu = 0xff67, keyF10 = 0xffc7;
constexpr xcb_keysym_t keyPaste = 0x1008ff6d, keyCopy = 0x1008ff57, keyCut = 0x1008ff58;
// Keys below this are characters; from it on, function, navigation and modifier keys.
constexpr xcb_keysym_t firstFunctionKey = 0xff00;
// Where the C, V and X keys sit on every evdev keyboard: a layout without Latin letters (Russian
// alone) keeps the shortcuts there, as toolkits do.
constexpr xcb_keycode_t positionC = 54, positionV = 55, positionX = 53;

xcb_keysym_t lower(xcb_keysym_t keysym) { return keysym >= 0x41 && keysym <= 0x5a ? keysym + 0x20 : keysym; }
bool isLatinLetter(xcb_keysym_t keysym) { return lower(keysym) >= 0x61 && lower(keysym) <= 0x7a; }

// The first 32 bytes of an input extension's raw event, as the protocol lays them out.
struct RawEvent {
    uint8_t type;
    uint8_t extension;
    uint16_t sequence;
    uint32_t length;
    uint16_t evtype;
    uint16_t deviceid;
    uint32_t time;
    uint32_t detail;
    uint16_t sourceid;
    uint16_t valuatorsLength;
    uint32_t flags;
    uint32_t pad;
};
static_assert(sizeof(RawEvent) == 32);

} // namespace

bool X11ClipboardSelection::Owner::open()
{
    display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    // Its events are read through xcb, raw input events among them.
    XSetEventQueueOwner(display, XCBOwnsEventQueue);
    c = XGetXCBConnection(display);
    inputOpcode = followRawInput(display);
    loadKeyboard();
    return true;
}

void X11ClipboardSelection::Owner::stop()
{
    if (thread.joinable()) {
        stopping = true;
        wakeUp();
        thread.join();
    }
    for (int fd : wake)
        if (fd >= 0)
            ::close(fd);
    if (display)
        XCloseDisplay(display);
    display = nullptr;
    c = nullptr;
}

void X11ClipboardSelection::Owner::loadKeyboard()
{
    const xcb_setup_t *setup = xcb_get_setup(c);
    firstKeycode = setup->min_keycode;
    const uint8_t count = uint8_t(setup->max_keycode - setup->min_keycode + 1);
    XcbReply<xcb_get_keyboard_mapping_reply_t> mapping(
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, firstKeycode, count), nullptr));
    XcbReply<xcb_get_modifier_mapping_reply_t> modifiers(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
    keysyms.clear();
    keysymsPerKeycode = 0;
    if (mapping) {
        keysymsPerKeycode = mapping->keysyms_per_keycode;
        const xcb_keysym_t *values = xcb_get_keyboard_mapping_keysyms(mapping.get());
        keysyms.assign(values, values + xcb_get_keyboard_mapping_keysyms_length(mapping.get()));
    }
    controlKeys.clear();
    shiftKeys.clear();
    altKeys.clear();
    KeySet modifierKeys;
    if (modifiers) {
        const xcb_keycode_t *keys = xcb_get_modifier_mapping_keycodes(modifiers.get());
        const int perModifier = modifiers->keycodes_per_modifier;
        // Rows: Shift, Lock, Control, Mod1 (Alt), Mod2 to Mod5.
        for (int row = 0; row < 8; ++row)
            for (int i = 0; i < perModifier; ++i) {
                const xcb_keycode_t key = keys[row * perModifier + i];
                if (key == 0)
                    continue;
                modifierKeys.set(key);
                if (row == 0)
                    shiftKeys.append(key);
                else if (row == 2)
                    controlKeys.append(key);
                else if (row == 3)
                    altKeys.append(key);
            }
    }
    input.setModifierKeys(modifierKeys);
}

QList<xcb_keysym_t> X11ClipboardSelection::Owner::keysymsOf(xcb_keycode_t keycode) const
{
    QList<xcb_keysym_t> result;
    if (keycode < firstKeycode || keysymsPerKeycode == 0)
        return result;
    const size_t at = size_t(keycode - firstKeycode) * size_t(keysymsPerKeycode);
    for (int i = 0; i < keysymsPerKeycode && at + size_t(i) < keysyms.size(); ++i)
        if (keysyms[at + size_t(i)] != 0)
            result.append(keysyms[at + size_t(i)]);
    return result;
}

bool X11ClipboardSelection::Owner::anyDown(const QList<xcb_keycode_t> &keys) const
{
    return std::any_of(keys.cbegin(), keys.cend(), [this](xcb_keycode_t key) { return input.isDown(key); });
}

uint32_t X11ClipboardSelection::Owner::clientUnderPointer()
{
    xcb_window_t window = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // Down to the deepest window under the pointer: with a window manager, the root's child is its frame.
    xcb_window_t deepest = XCB_WINDOW_NONE;
    for (int depth = 0; depth < 16 && window != XCB_WINDOW_NONE; ++depth) {
        XcbReply<xcb_query_pointer_reply_t> pointer(xcb_query_pointer_reply(c, xcb_query_pointer(c, window), nullptr));
        if (!pointer || !pointer->same_screen)
            break;
        window = pointer->child;
        if (window != XCB_WINDOW_NONE)
            deepest = window;
    }
    return deepest == XCB_WINDOW_NONE ? 0 : deepest & clientBits;
}

uint32_t X11ClipboardSelection::Owner::focusedClient()
{
    XcbReply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    if (!focus || focus->focus == XCB_WINDOW_NONE)
        return 0;
    // Focus follows the pointer.
    if (focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT)
        return clientUnderPointer();
    return focus->focus & clientBits;
}

void X11ClipboardSelection::Owner::handleInput(const xcb_generic_event_t *event)
{
    RawEvent raw;
    std::memcpy(&raw, event, sizeof raw);
    const X11RawInput::Seen seen = input.take(raw.evtype, raw.detail, raw.flags);
    if (seen == X11RawInput::Seen::pointerPress) {
        noteAction(clientUnderPointer(), true, true);
        return;
    }
    // A modifier alone does nothing; a key's repeats do what its first press did, already noted.
    if (seen != X11RawInput::Seen::userKeyPress)
        return;
    const auto keycode = xcb_keycode_t(raw.detail);
    const bool control = anyDown(controlKeys), shift = anyDown(shiftKeys), alt = anyDown(altKeys);
    const QList<xcb_keysym_t> syms = keysymsOf(keycode);
    const auto has = [&syms](xcb_keysym_t wanted) {
        return std::any_of(syms.cbegin(), syms.cend(), [wanted](xcb_keysym_t s) { return lower(s) == wanted; });
    };
    const bool latin = std::any_of(syms.cbegin(), syms.cend(), isLatinLetter);
    const auto letter = [&](xcb_keysym_t wanted, xcb_keycode_t position) {
        return has(wanted) || (!latin && keycode == position);
    };
    const bool insert = has(keyInsert) || has(keyPadInsert);
    const bool del = has(keyDelete) || has(keyPadDelete);
    // A menu a paste or a copy can be chosen from: the context menu, the menu bar, a menu's letter.
    const bool menu = has(keyMenu) || has(keyF10)
        || (alt && !control && !syms.isEmpty() && syms.first() < firstFunctionKey && syms.first() != 0x20);
    const bool pastes = menu || has(keyPaste) || (control && letter(keyV, positionV)) || (shift && !control && insert);
    const bool copies = menu || has(keyCopy) || has(keyCut)
        || (control && (letter(keyC, positionC) || letter(keyX, positionX) || insert)) || (shift && !control && del);
    if (pastes || copies)
        noteAction(focusedClient(), pastes, copies);
}

void X11ClipboardSelection::Owner::noteAction(uint32_t client, bool pastes, bool copies)
{
    const std::lock_guard lock(mutex);
    actions.push_back({++actionCount, client, pastes, copies});
    if (actions.size() > 64)
        actions.pop_front();
    // The user's own paste there gets the user's content: the one we served is no longer owed.
    if (pastes && clientOffer && client == servedClient)
        clientOffer.reset();
}

bool X11ClipboardSelection::Owner::actedSince(quint64 mark, uint32_t client, UserAction action) const
{
    return std::any_of(actions.cbegin(), actions.cend(), [&](const Action &a) {
        return a.number > mark && a.client == client && (action == UserAction::paste ? a.pastes : a.copies);
    });
}

void X11ClipboardSelection::Owner::sync()
{
    if (!c || !thread.joinable())
        return;
    // A round trip: every event the server sent before its reply is in xcb's queue once it returns.
    XcbReply<xcb_get_input_focus_reply_t>(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    const quint64 asked = ++syncsAsked;
    wakeUp();
    std::unique_lock lock(mutex);
    synced.wait_for(lock, std::chrono::seconds(1), [&] { return syncsDone >= asked || stopping; });
}

} // namespace qorvel
