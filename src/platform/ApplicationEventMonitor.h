#pragma once

#include "platform/KeyEventSource.h"

#include <QFlags>

#include <functional>
#include <optional>

namespace qorvel {

// One input event that reaches this application's own windows, in the vocabulary of the key
// monitor: keys in macOS virtual key codes and flags.
struct ApplicationEvent {
    enum class Kind { keyDown = 1, flagsChanged = 2, mouseDown = 4, keyUp = 8 };
    Kind kind = Kind::keyDown;
    // For key downs, key ups and flag changes; a flag change names the modifier key that changed.
    KeyEvent key;
};

// Watches the input events of the application's own windows before they are delivered; a handler
// may consume an event so that no widget sees it. Main thread only; handlers run on it.
class ApplicationEventMonitor {
public:
    enum class Mask { keyDown = 1, flagsChanged = 2, mouseDown = 4, keyUp = 8 };
    Q_DECLARE_FLAGS(Masks, Mask)
    // True consumes the event.
    using Handler = std::function<bool(const ApplicationEvent &)>;
    using Token = quint64;

    virtual ~ApplicationEventMonitor() = default;

    // Installs a monitor for the events in `mask`; none when the platform refuses.
    virtual std::optional<Token> add(Masks mask, Handler handler) = 0;
    // Removes a monitor; unknown tokens are ignored.
    virtual void remove(Token token) = 0;

    // The running application's.
    static ApplicationEventMonitor &system();
};

Q_DECLARE_OPERATORS_FOR_FLAGS(ApplicationEventMonitor::Masks)

} // namespace qorvel
