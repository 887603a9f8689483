#pragma once

// Xlib types only; include this after <X11/Xlib.h>.

#include <map>
#include <vector>

namespace qorvel {

// The core keymap of every keycode, read in one request.
class X11CoreKeymap {
public:
    explicit X11CoreKeymap(Display *display);
    bool isValid() const { return m_width > 0; }
    int minKeycode() const { return m_min; }
    int maxKeycode() const { return m_max; }
    // Whether no level of `keycode` gives anything: a key no layout uses.
    bool isUnused(unsigned keycode) const;
    // Whether `keycode` gives `sym` and nothing else, as a spare key is given it.
    bool holdsOnly(unsigned keycode, unsigned long sym) const;

private:
    const unsigned long *syms(unsigned keycode) const;
    int m_min = 8, m_max = 255, m_width = 0;
    std::vector<unsigned long> m_syms;
};

// What a keystroke poster gave its spare keycodes, written where it outlives the poster but not the
// X session: a property of the root window, one per poster, named after a selection the poster owns.
// The server drops the selection when the poster's connection ends, however it ends; a record whose
// selection has no owner was left by a poster that never gave its keys back.
class X11SpareKeyRecord {
public:
    // `owner`: a window of the poster's, owning the record's selection while the poster runs.
    X11SpareKeyRecord(Display *display, unsigned long owner);
    X11SpareKeyRecord(const X11SpareKeyRecord &) = delete;
    X11SpareKeyRecord &operator=(const X11SpareKeyRecord &) = delete;

    // Keycode -> keysym, written before the keys are given them, so that a crash in between leaves
    // a record too (a recorded key that does not hold its keysym is left alone).
    void write(const std::map<unsigned, unsigned long> &keys);
    // At a clean exit, once the keys were given back.
    void drop();

    // Gives back (NoSymbol) every key recorded by a poster that is gone and still holding what it
    // was given, and removes those records. Returns how many keys it gave back.
    static int reclaimLeftovers(Display *display);

private:
    Display *m_display;
    unsigned long m_owner;
    unsigned long m_name = 0;
    bool m_written = false;
};

} // namespace qorvel
