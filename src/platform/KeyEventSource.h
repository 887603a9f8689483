#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

#include <cstdint>

namespace qorvel {

// Event types as AppKit numbers them, so stored and logged values match the system's vocabulary.
enum class KeyEventType : int { keyDown = 10, keyUp = 11, flagsChanged = 12 };

// AppKit modifier-flag bits (device independent).
namespace ModifierFlag {
inline constexpr uint64_t capsLock = 0x10000;
inline constexpr uint64_t shift = 0x20000;
inline constexpr uint64_t control = 0x40000;
inline constexpr uint64_t option = 0x80000;  // Alt
inline constexpr uint64_t command = 0x100000; // Super
inline constexpr uint64_t function = 0x800000; // Fn (invisible on X11)
} // namespace ModifierFlag

// One key event of the login session in macOS virtual key codes. Modifier keys produce flagsChanged
// (press and release) and never keyDown/keyUp.
struct KeyEvent {
    KeyEventType type = KeyEventType::keyDown;
    uint16_t keyCode = 0;
    uint64_t modifierFlags = 0; // after the event
    bool isRepeat = false;      // a key-down of a key that was already down
    QString charactersIgnoringModifiers;
};

// Listen-only view of every key event of the session (never changes or swallows them). Events of
// the application's own synthesized keystrokes are not reported.
class KeyEventSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~KeyEventSource() override = default;

    // True when events flow afterwards (already running, or started now).
    virtual bool start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

    // The session's keyboard.
    static KeyEventSource &system();

Q_SIGNALS:
    void keyEvent(const qorvel::KeyEvent &event);
};

} // namespace qorvel

Q_DECLARE_METATYPE(qorvel::KeyEvent)
