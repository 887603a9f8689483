#include <QByteArray>
#include <QRandomGenerator>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/linux/X11SpareKeyRecord.h"

#include <algorithm>
#include <vector>

namespace qorvel {

namespace {

constexpr char kPrefix[] = "_QORVEL_SPARE_KEYS_";

// The record's keycode and keysym pairs, or nothing when it is not one of ours.
std::vector<std::pair<unsigned, KeySym>> readRecord(Display *display, Atom name)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    std::vector<std::pair<unsigned, KeySym>> pairs;
    if (XGetWindowProperty(display, DefaultRootWindow(display), name, 0, 1024, False, XA_INTEGER, &type, &format,
                           &count, &after, &data)
            != Success
        || !data)
        return pairs;
    if (type == XA_INTEGER && format == 32) {
        // Xlib hands 32-bit items over as longs.
        const auto *items = reinterpret_cast<const long *>(data);
        for (unsigned long i = 0; i + 1 < count; i += 2)
            if (items[i] >= 8 && items[i] <= 255)
                pairs.emplace_back(unsigned(items[i]), KeySym(items[i + 1]));
    }
    XFree(data);
    return pairs;
}

} // namespace

X11CoreKeymap::X11CoreKeymap(Display *display)
{
    XDisplayKeycodes(display, &m_min, &m_max);
    int width = 0;
    KeySym *syms = XGetKeyboardMapping(display, KeyCode(m_min), m_max - m_min + 1, &width);
    if (!syms)
        return;
    m_syms.assign(syms, syms + size_t(width) * size_t(m_max - m_min + 1));
    m_width = width;
    XFree(syms);
}

const unsigned long *X11CoreKeymap::syms(unsigned keycode) const
{
    if (m_width <= 0 || int(keycode) < m_min || int(keycode) > m_max)
        return nullptr;
    return m_syms.data() + size_t(int(keycode) - m_min) * size_t(m_width);
}

bool X11CoreKeymap::isUnused(unsigned keycode) const
{
    const unsigned long *s = syms(keycode);
    return s && std::all_of(s, s + m_width, [](unsigned long sym) { return sym == NoSymbol; });
}

bool X11CoreKeymap::holdsOnly(unsigned keycode, unsigned long sym) const
{
    const unsigned long *s = syms(keycode);
    return s && std::find(s, s + m_width, sym) != s + m_width
           && std::all_of(s, s + m_width, [sym](unsigned long other) { return other == sym || other == NoSymbol; });
}

X11SpareKeyRecord::X11SpareKeyRecord(Display *display, unsigned long owner) : m_display(display), m_owner(owner) {}

void X11SpareKeyRecord::write(const std::map<unsigned, unsigned long> &keys)
{
    if (!m_name) {
        // A name no other poster has had in this session: a poster started later must never take a
        // record of a running one for its own, nor the other way round.
        const QByteArray name = kPrefix + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
        m_name = XInternAtom(m_display, name.constData(), False);
        XSetSelectionOwner(m_display, m_name, m_owner, CurrentTime);
    }
    if (keys.empty()) {
        drop();
        return;
    }
    std::vector<long> items;
    for (const auto &[keycode, sym] : keys) {
        items.push_back(long(keycode));
        items.push_back(long(sym));
    }
    XChangeProperty(m_display, DefaultRootWindow(m_display), m_name, XA_INTEGER, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(items.data()), int(items.size()));
    m_written = true;
}

void X11SpareKeyRecord::drop()
{
    if (m_written)
        XDeleteProperty(m_display, DefaultRootWindow(m_display), m_name);
    m_written = false;
}

int X11SpareKeyRecord::reclaimLeftovers(Display *display)
{
    int count = 0;
    Atom *properties = XListProperties(display, DefaultRootWindow(display), &count);
    if (!properties)
        return 0;
    std::vector<char *> names(size_t(count), nullptr);
    const bool named = count > 0 && XGetAtomNames(display, properties, count, names.data());
    const X11CoreKeymap keymap(display);
    int reclaimed = 0;
    for (int i = 0; named && i < count; ++i) {
        const bool ours = names[size_t(i)] && QByteArray(names[size_t(i)]).startsWith(kPrefix);
        if (ours && XGetSelectionOwner(display, properties[i]) == None) {
            for (const auto &[keycode, sym] : readRecord(display, properties[i])) {
                // A key the keymap has given something else since (a new layout) is not ours any more.
                if (!keymap.holdsOnly(keycode, sym))
                    continue;
                KeySym none[1] = {NoSymbol};
                XChangeKeyboardMapping(display, int(keycode), 1, none, 1);
                ++reclaimed;
            }
            XDeleteProperty(display, DefaultRootWindow(display), properties[i]);
        }
    }
    for (char *name : names)
        if (name)
            XFree(name);
    XFree(properties);
    XSync(display, False);
    return reclaimed;
}

} // namespace qorvel
