#pragma once

#include "platform/KeyEventSource.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace qorvel {

// A trigger key either produces key downs (function, navigation, editing keys) or, being a
// modifier, only modifier changes.
enum class CorrectionTriggerKind { keyDown, modifier };

namespace CorrectionTriggerKinds {
QString rawValue(CorrectionTriggerKind kind);
std::optional<CorrectionTriggerKind> fromRawValue(const QString &raw);
} // namespace CorrectionTriggerKinds

// The older single-key preference; still read when no JSON trigger is stored, never written.
class CorrectionTriggerKey {
public:
    enum Value : quint8 { functionGlobe, rightOption, rightCommand, f6, f7, f8, f9 };

    constexpr CorrectionTriggerKey(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    static QList<CorrectionTriggerKey> allCases();
    static std::optional<CorrectionTriggerKey> fromRawValue(const QString &raw);
    QString rawValue() const;
    QString title() const;
    std::optional<uint16_t> keyDownCode() const;

    // An exact raw value gives its key; anything else the fn key.
    static CorrectionTriggerKey storedValue(const QString &stored);

private:
    Value m_value;
};

// One trigger shortcut, stored as one JSON string per shortcut.
struct CorrectionTriggerPreference {
    CorrectionTriggerKind kind = CorrectionTriggerKind::keyDown;
    uint16_t keyCode = 0;
    // For a modifier trigger, the one modifier flag its key sets; none for key-down triggers.
    std::optional<uint64_t> modifierFlagRawValue;
    QString title;

    bool operator==(const CorrectionTriggerPreference &) const = default;

    bool isModifierTrigger() const { return kind == CorrectionTriggerKind::modifier; }
    std::optional<uint16_t> keyDownCode() const;
    // A modifier trigger with a flag whose every bit is set in `modifierFlags`.
    bool isPressed(uint64_t modifierFlags) const;

    // Compact JSON: "kind", "keyCode", "modifierFlagRawValue" (only when present), "title".
    QString storageValue() const;
    // The JSON reader alone: none for empty, malformed or incomplete JSON, or an unknown kind.
    static std::optional<CorrectionTriggerPreference> fromStorageValue(const QString &json);
    // Never fails: the stored JSON, else the legacy key, else the default trigger.
    static CorrectionTriggerPreference storedValue(const QString &json, const QString &legacyRawValue);
    // The fn / globe key is invisible on X11, so a fresh installation triggers on Right Control,
    // with the same activation.
    static CorrectionTriggerPreference defaultTrigger();

    // The trigger a recorded key event stands for; none for text-producing keys, key ups, and
    // modifier changes that set no flag.
    static std::optional<CorrectionTriggerPreference> fromCaptureEvent(const KeyEvent &event);

    static QString modifierTitle(uint16_t keyCode, uint64_t modifierFlag);
    static QString keyTitle(const KeyEvent &event);

private:
    static CorrectionTriggerPreference fromLegacy(CorrectionTriggerKey key);
    static std::optional<uint64_t> modifierFlag(const KeyEvent &event);
    static bool isTextProducingKey(const KeyEvent &event);
};

} // namespace qorvel
