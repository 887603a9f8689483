#include "platform/linux/X11RawInput.h"

#include <X11/extensions/XI2.h>

namespace qorvel {

namespace {

static_assert(X11RawInput::rawKeyPress == XI_RawKeyPress && X11RawInput::rawKeyRelease == XI_RawKeyRelease
              && X11RawInput::rawButtonPress == XI_RawButtonPress && X11RawInput::keyRepeatFlag == XIKeyRepeat);

// Buttons 4 to 7 scroll.
constexpr uint32_t lastPointerButton = 3;

} // namespace

X11RawInput::Seen X11RawInput::take(int type, uint32_t detail, uint32_t flags)
{
    if (type == rawButtonPress) {
        if (detail < 1 || detail > lastPointerButton)
            return Seen::other;
        ++m_pointerPresses;
        return Seen::pointerPress;
    }
    if (detail >= 256)
        return Seen::other;
    const unsigned keycode = detail;
    if (type == rawKeyRelease) {
        m_down.reset(keycode);
        m_ours.reset(keycode);
        m_excused.reset(keycode);
        return Seen::keyRelease;
    }
    if (type != rawKeyPress)
        return Seen::other;
    const bool repeat = flags & keyRepeatFlag;
    m_down.set(keycode);
    if (!repeat && m_owed[keycode] > 0) {
        --m_owed[keycode];
        m_ours.set(keycode);
        return Seen::otherKeyPress;
    }
    if (!repeat)
        m_ours.reset(keycode);
    if (isModifier(keycode) || m_ours.test(keycode) || (repeat && m_excused.test(keycode)))
        return Seen::otherKeyPress;
    ++m_userPresses;
    return repeat ? Seen::userKeyRepeat : Seen::userKeyPress;
}

void X11RawInput::posted(unsigned keycode, bool down)
{
    if (down && keycode < 256)
        ++m_owed[keycode];
}

void X11RawInput::excuseKeysDown()
{
    m_excused = m_down & ~m_modifiers;
}

KeySet X11RawInput::userKeysHeld() const
{
    return m_down & ~m_modifiers & ~m_ours & ~m_excused;
}

} // namespace qorvel
