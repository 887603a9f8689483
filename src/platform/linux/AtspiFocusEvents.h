#pragma once

#include <atspi/atspi.h>

namespace qorvel {

// The object that last took the keyboard's focus, as the accessibility bus's focus events tell it
// (they arrive through GLib, which runs Qt's event loop); null until one has, and once it lost it.
class AtspiFocusEvents {
public:
    AtspiFocusEvents();
    ~AtspiFocusEvents();
    AtspiFocusEvents(const AtspiFocusEvents &) = delete;
    AtspiFocusEvents &operator=(const AtspiFocusEvents &) = delete;

    // Borrowed: valid until the next focus event.
    AtspiAccessible *last() const { return m_focused; }

private:
    static void onFocusEvent(AtspiEvent *event, void *data);

    AtspiEventListener *m_listener = nullptr;
    AtspiAccessible *m_focused = nullptr;
};

} // namespace qorvel
