#include "model/CorrectionTriggerPreference.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <limits>

namespace qorvel {

namespace {

constexpr qint64 maxKeyCode = 0xFFFF;

// A JSON number that is a whole number in [0, max]; none otherwise.
std::optional<qint64> unsignedInteger(const QJsonValue &value, qint64 max)
{
    if (!value.isDouble())
        return std::nullopt;
    const qint64 integer = value.toInteger(-1);
    if (integer < 0 || integer > max)
        return std::nullopt;
    return integer;
}

// A JSON string literal as the platform's encoder writes it: UTF-8, with "/" escaped.
QString jsonString(const QString &text)
{
    QByteArray encoded = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    encoded = encoded.mid(1, encoded.size() - 2);
    encoded.replace("/", "\\/");
    return QString::fromUtf8(encoded);
}

} // namespace

QString CorrectionTriggerKinds::rawValue(CorrectionTriggerKind kind)
{
    return kind == CorrectionTriggerKind::modifier ? QStringLiteral("modifier") : QStringLiteral("keyDown");
}

std::optional<CorrectionTriggerKind> CorrectionTriggerKinds::fromRawValue(const QString &raw)
{
    if (raw == QLatin1String("keyDown"))
        return CorrectionTriggerKind::keyDown;
    if (raw == QLatin1String("modifier"))
        return CorrectionTriggerKind::modifier;
    return std::nullopt;
}

QList<CorrectionTriggerKey> CorrectionTriggerKey::allCases()
{
    return {functionGlobe, rightOption, rightCommand, f6, f7, f8, f9};
}

std::optional<CorrectionTriggerKey> CorrectionTriggerKey::fromRawValue(const QString &raw)
{
    for (auto key : allCases())
        if (key.rawValue() == raw)
            return key;
    return std::nullopt;
}

QString CorrectionTriggerKey::rawValue() const
{
    switch (m_value) {
    case functionGlobe: return QStringLiteral("functionGlobe");
    case rightOption: return QStringLiteral("rightOption");
    case rightCommand: return QStringLiteral("rightCommand");
    case f6: return QStringLiteral("f6");
    case f7: return QStringLiteral("f7");
    case f8: return QStringLiteral("f8");
    case f9: return QStringLiteral("f9");
    }
    return {};
}

QString CorrectionTriggerKey::title() const
{
    switch (m_value) {
    case functionGlobe: return QStringLiteral("Fn");
    case rightOption: return QStringLiteral("Right Alt");
    case rightCommand: return QStringLiteral("Right Super");
    case f6: return QStringLiteral("F6");
    case f7: return QStringLiteral("F7");
    case f8: return QStringLiteral("F8");
    case f9: return QStringLiteral("F9");
    }
    return {};
}

std::optional<uint16_t> CorrectionTriggerKey::keyDownCode() const
{
    switch (m_value) {
    case f6: return 97;
    case f7: return 98;
    case f8: return 100;
    case f9: return 101;
    default: return std::nullopt;
    }
}

CorrectionTriggerKey CorrectionTriggerKey::storedValue(const QString &stored)
{
    return fromRawValue(stored).value_or(functionGlobe);
}

std::optional<uint16_t> CorrectionTriggerPreference::keyDownCode() const
{
    if (kind == CorrectionTriggerKind::keyDown)
        return keyCode;
    return std::nullopt;
}

bool CorrectionTriggerPreference::isPressed(uint64_t modifierFlags) const
{
    return isModifierTrigger() && modifierFlagRawValue
        && (modifierFlags & *modifierFlagRawValue) == *modifierFlagRawValue;
}

QString CorrectionTriggerPreference::storageValue() const
{
    QString json = QStringLiteral("{\"kind\":") + jsonString(CorrectionTriggerKinds::rawValue(kind))
        + QStringLiteral(",\"keyCode\":") + QString::number(keyCode);
    if (modifierFlagRawValue)
        json += QStringLiteral(",\"modifierFlagRawValue\":") + QString::number(*modifierFlagRawValue);
    json += QStringLiteral(",\"title\":") + jsonString(title) + QLatin1Char('}');
    return json;
}

std::optional<CorrectionTriggerPreference> CorrectionTriggerPreference::fromStorageValue(const QString &json)
{
    if (json.isEmpty())
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();

    const QJsonValue kindValue = object.value(QLatin1String("kind"));
    const auto kind = kindValue.isString() ? CorrectionTriggerKinds::fromRawValue(kindValue.toString()) : std::nullopt;
    const auto keyCode = unsignedInteger(object.value(QLatin1String("keyCode")), maxKeyCode);
    const QJsonValue titleValue = object.value(QLatin1String("title"));
    if (!kind || !keyCode || !titleValue.isString())
        return std::nullopt;

    CorrectionTriggerPreference preference{*kind, uint16_t(*keyCode), std::nullopt, titleValue.toString()};
    // An absent or null flag means none; a flag of the wrong type makes the whole value unreadable.
    const QJsonValue flagValue = object.value(QLatin1String("modifierFlagRawValue"));
    if (!flagValue.isUndefined() && !flagValue.isNull()) {
        const auto flag = unsignedInteger(flagValue, std::numeric_limits<qint64>::max());
        if (!flag)
            return std::nullopt;
        preference.modifierFlagRawValue = uint64_t(*flag);
    }
    return preference;
}

CorrectionTriggerPreference CorrectionTriggerPreference::storedValue(const QString &json, const QString &legacyRawValue)
{
    if (auto preference = fromStorageValue(json))
        return *preference;
    if (auto key = CorrectionTriggerKey::fromRawValue(legacyRawValue))
        return fromLegacy(*key);
    return defaultTrigger();
}

CorrectionTriggerPreference CorrectionTriggerPreference::defaultTrigger()
{
    return {CorrectionTriggerKind::modifier, 62, ModifierFlag::control, QStringLiteral("Right Control")};
}

CorrectionTriggerPreference CorrectionTriggerPreference::fromLegacy(CorrectionTriggerKey key)
{
    switch (CorrectionTriggerKey::Value(key)) {
    case CorrectionTriggerKey::functionGlobe:
        return {CorrectionTriggerKind::modifier, 63, ModifierFlag::function, key.title()};
    case CorrectionTriggerKey::rightOption:
        return {CorrectionTriggerKind::modifier, 61, ModifierFlag::option, key.title()};
    case CorrectionTriggerKey::rightCommand:
        return {CorrectionTriggerKind::modifier, 54, ModifierFlag::command, key.title()};
    default:
        return {CorrectionTriggerKind::keyDown, *key.keyDownCode(), std::nullopt, key.title()};
    }
}

std::optional<CorrectionTriggerPreference> CorrectionTriggerPreference::fromCaptureEvent(const KeyEvent &event)
{
    switch (event.type) {
    case KeyEventType::keyDown:
        // The event's modifiers are not examined: Super+F6 records plain F6.
        if (isTextProducingKey(event))
            return std::nullopt;
        return CorrectionTriggerPreference{CorrectionTriggerKind::keyDown, event.keyCode, std::nullopt, keyTitle(event)};
    case KeyEventType::flagsChanged:
        if (const auto flag = modifierFlag(event))
            return CorrectionTriggerPreference{CorrectionTriggerKind::modifier, event.keyCode, *flag,
                                               modifierTitle(event.keyCode, *flag)};
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

std::optional<uint64_t> CorrectionTriggerPreference::modifierFlag(const KeyEvent &event)
{
    switch (event.keyCode) {
    case 54: case 55: return ModifierFlag::command;
    case 56: case 60: return ModifierFlag::shift;
    case 57: return ModifierFlag::capsLock;
    case 58: case 61: return ModifierFlag::option;
    case 59: case 62: return ModifierFlag::control;
    default: break;
    }
    for (uint64_t flag : {ModifierFlag::function, ModifierFlag::command, ModifierFlag::option,
                          ModifierFlag::control, ModifierFlag::shift, ModifierFlag::capsLock})
        if (event.modifierFlags & flag)
            return flag;
    return std::nullopt;
}

// Keys that type text are refused as triggers. Private-use characters from U+F700 up are the
// platform's function-key characters; DEL (U+007F) counts as text.
bool CorrectionTriggerPreference::isTextProducingKey(const KeyEvent &event)
{
    for (char32_t scalar : event.charactersIgnoringModifiers.toUcs4())
        if (scalar > 31 && scalar < 0xF700)
            return true;
    return false;
}

QString CorrectionTriggerPreference::modifierTitle(uint16_t keyCode, uint64_t modifierFlag)
{
    switch (keyCode) {
    case 54: return QStringLiteral("Right Super");
    case 55: return QStringLiteral("Left Super");
    case 56: return QStringLiteral("Left Shift");
    case 57: return QStringLiteral("Caps Lock");
    case 58: return QStringLiteral("Left Alt");
    case 59: return QStringLiteral("Left Control");
    case 60: return QStringLiteral("Right Shift");
    case 61: return QStringLiteral("Right Alt");
    case 62: return QStringLiteral("Right Control");
    default: break;
    }
    switch (modifierFlag) {
    case ModifierFlag::capsLock: return QStringLiteral("Caps Lock");
    case ModifierFlag::shift: return QStringLiteral("Shift");
    case ModifierFlag::control: return QStringLiteral("Control");
    case ModifierFlag::option: return QStringLiteral("Alt");
    case ModifierFlag::command: return QStringLiteral("Super");
    case ModifierFlag::function: return QStringLiteral("Fn");
    default: return QStringLiteral("Modifier");
    }
}

QString CorrectionTriggerPreference::keyTitle(const KeyEvent &event)
{
    // Keys named as a Linux keyboard labels them (the same positions as their macOS counterparts).
    switch (event.keyCode) {
    case 36: return QStringLiteral("Return");
    case 48: return QStringLiteral("Tab");
    case 51: return QStringLiteral("Backspace");
    case 53: return QStringLiteral("Escape");
    case 71: return QStringLiteral("Num Lock");
    case 76: return QStringLiteral("Enter");
    case 96: return QStringLiteral("F5");
    case 97: return QStringLiteral("F6");
    case 98: return QStringLiteral("F7");
    case 99: return QStringLiteral("F3");
    case 100: return QStringLiteral("F8");
    case 101: return QStringLiteral("F9");
    case 103: return QStringLiteral("F11");
    case 109: return QStringLiteral("F10");
    case 111: return QStringLiteral("F12");
    case 114: return QStringLiteral("Insert");
    case 115: return QStringLiteral("Home");
    case 116: return QStringLiteral("Page Up");
    case 117: return QStringLiteral("Delete");
    case 118: return QStringLiteral("F4");
    case 119: return QStringLiteral("End");
    case 120: return QStringLiteral("F2");
    case 121: return QStringLiteral("Page Down");
    case 122: return QStringLiteral("F1");
    case 123: return QStringLiteral("Left Arrow");
    case 124: return QStringLiteral("Right Arrow");
    case 125: return QStringLiteral("Down Arrow");
    case 126: return QStringLiteral("Up Arrow");
    default: break;
    }
    if (!event.charactersIgnoringModifiers.isEmpty())
        return event.charactersIgnoringModifiers.toUpper();
    return QStringLiteral("Key ") + QString::number(event.keyCode);
}

} // namespace qorvel
