#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "platform/linux/X11ModifierMap.h"

namespace qorvel {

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

X11ModifierMap::X11ModifierMap(Display *display)
{
    XModifierKeymap *map = XGetModifierMapping(display);
    if (!map)
        return;
    take(map->modifiermap, map->max_keypermod);
    XFreeModifiermap(map);
}

X11ModifierMap::X11ModifierMap(xcb_get_modifier_mapping_reply_t *reply)
{
    if (reply)
        take(xcb_get_modifier_mapping_keycodes(reply), reply->keycodes_per_modifier);
}

std::optional<unsigned> X11ModifierMap::keyFor(Display *display, int modifier, KeySym preferred, KeySym other) const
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

void X11ModifierMap::take(const unsigned char *codes, int perModifier)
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

} // namespace qorvel
