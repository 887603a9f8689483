#include "model/CorrectionShortcutAction.h"
#include "model/CorrectionTriggerActivation.h"
#include "model/CorrectionTriggerPreference.h"
#include "model/PhysicalKeyboardLayout.h"

#include <QTest>

using namespace qorvel;

using Trigger = CorrectionTriggerPreference;
using OptionalTrigger = std::optional<CorrectionTriggerPreference>;
Q_DECLARE_METATYPE(CorrectionTriggerPreference)
Q_DECLARE_METATYPE(std::optional<CorrectionTriggerPreference>)

namespace {
Trigger modifier(uint16_t code, std::optional<uint64_t> flag, const QString &title)
{
    return {CorrectionTriggerKind::modifier, code, flag, title};
}
Trigger keyDown(uint16_t code, const QString &title)
{
    return {CorrectionTriggerKind::keyDown, code, std::nullopt, title};
}
const Trigger rightControl = modifier(62, ModifierFlag::control, QStringLiteral("Right Control"));
} // namespace

namespace QTest {
template<>
char *toString(const Trigger &t)
{
    return qstrdup(QStringLiteral("%1 %2 flag=%3 \"%4\"")
                       .arg(CorrectionTriggerKinds::rawValue(t.kind))
                       .arg(t.keyCode)
                       .arg(t.modifierFlagRawValue ? QString::number(*t.modifierFlagRawValue, 16) : QStringLiteral("none"))
                       .arg(t.title)
                       .toUtf8()
                       .constData());
}
template<>
char *toString(const OptionalTrigger &t)
{
    return t ? toString(*t) : qstrdup("none");
}
} // namespace QTest

class TriggerPreferencesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void storedValueFallsBackToLegacyThenDefault_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("legacy");
        QTest::addColumn<Trigger>("expected");

        const auto f6 = keyDown(97, QStringLiteral("F6"));
        const QString valid = QStringLiteral(R"({"kind":"modifier","keyCode":61,"modifierFlagRawValue":524288,"title":"Right Alt"})");
        QTest::newRow("nothing stored: Right Control") << QString() << QString() << rightControl;
        QTest::newRow("legacy f8") << QString() << QStringLiteral("f8") << keyDown(100, QStringLiteral("F8"));
        QTest::newRow("legacy in upper case") << QString() << QStringLiteral("F8") << rightControl;
        QTest::newRow("legacy rightOption") << QString() << QStringLiteral("rightOption")
                                            << modifier(61, ModifierFlag::option, QStringLiteral("Right Alt"));
        QTest::newRow("legacy rightCommand") << QString() << QStringLiteral("rightCommand")
                                             << modifier(54, ModifierFlag::command, QStringLiteral("Right Super"));
        QTest::newRow("legacy functionGlobe kept") << QString() << QStringLiteral("functionGlobe")
                                                   << modifier(63, ModifierFlag::function, QStringLiteral("Fn"));
        QTest::newRow("JSON wins over legacy") << valid << QStringLiteral("f6")
                                               << modifier(61, ModifierFlag::option, QStringLiteral("Right Alt"));
        QTest::newRow("extra members ignored")
            << QStringLiteral(R"({"title":"F6","extra":[1,2],"keyCode":97,"kind":"keyDown"})") << QString() << f6;
        QTest::newRow("modifier without flag")
            << QStringLiteral(R"({"kind":"modifier","keyCode":62,"title":"Right Control"})") << QString()
            << modifier(62, std::nullopt, QStringLiteral("Right Control"));
        QTest::newRow("null flag is none")
            << QStringLiteral(R"({"kind":"keyDown","keyCode":97,"modifierFlagRawValue":null,"title":"F6"})")
            << QString() << f6;
        QTest::newRow("top key code") << QStringLiteral(R"({"kind":"keyDown","keyCode":65535,"title":"X"})")
                                      << QString() << keyDown(65535, QStringLiteral("X"));

        const QStringList unreadable{
            QStringLiteral(R"({"kind":"keyDown","keyCode":97})"),                   // no title
            QStringLiteral(R"({"kind":"key","keyCode":97,"title":"F6"})"),           // unknown kind
            QStringLiteral(R"({"keyCode":97,"title":"F6"})"),                       // no kind
            QStringLiteral(R"({"kind":"keyDown","title":"F6"})"),                   // no key code
            QStringLiteral(R"({"kind":"keyDown","keyCode":65536,"title":"F6"})"),    // out of range
            QStringLiteral(R"({"kind":"keyDown","keyCode":-1,"title":"F6"})"),
            QStringLiteral(R"({"kind":"keyDown","keyCode":97.5,"title":"F6"})"),
            QStringLiteral(R"({"kind":"keyDown","keyCode":"97","title":"F6"})"),
            QStringLiteral(R"({"kind":"keyDown","keyCode":97,"title":7})"),
            QStringLiteral(R"({"kind":"modifier","keyCode":61,"modifierFlagRawValue":"x","title":"A"})"),
            QStringLiteral(R"({"kind":"modifier","keyCode":61,"modifierFlagRawValue":-4,"title":"A"})"),
            QStringLiteral(R"({"kind":"keyDown","keyCode":97,"title":"F6")"),
            QStringLiteral("[1]"),
            QStringLiteral("null"),
            QStringLiteral("f8"),
        };
        for (const auto &json : unreadable)
            QTest::addRow("unreadable %s -> legacy", qPrintable(json)) << json << QStringLiteral("f6") << f6;
    }
    void storedValueFallsBackToLegacyThenDefault()
    {
        QFETCH(QString, json);
        QFETCH(QString, legacy);
        QFETCH(Trigger, expected);
        QCOMPARE(Trigger::storedValue(json, legacy), expected);
    }

    void storageValueRoundTrips_data()
    {
        QTest::addColumn<Trigger>("trigger");
        QTest::newRow("modifier") << modifier(61, ModifierFlag::option, QStringLiteral("Right Alt"));
        QTest::newRow("modifier without flag") << modifier(62, std::nullopt, QStringLiteral("Right Control"));
        QTest::newRow("slash") << modifier(63, ModifierFlag::function, QStringLiteral("fn / globe"));
        QTest::newRow("non-ASCII, quotes, backslash")
            << keyDown(0x8000 + 135, QStringLiteral("Touche « é » \"q\" \\ 键 😀"));
        QTest::newRow("empty title") << keyDown(0, QString());
    }
    void storageValueRoundTrips()
    {
        QFETCH(Trigger, trigger);
        const QString stored = trigger.storageValue();
        QCOMPARE(Trigger::fromStorageValue(stored), OptionalTrigger(trigger));
        QCOMPARE(Trigger::storedValue(stored, QStringLiteral("f9")), trigger);
    }

    void storageValueIsTheDocumentedJson()
    {
        QCOMPARE(modifier(61, 524288, QStringLiteral("Right Option")).storageValue(),
                 QStringLiteral(R"({"kind":"modifier","keyCode":61,"modifierFlagRawValue":524288,"title":"Right Option"})"));
        // No flag member at all for a key-down trigger; "/" escaped as the platform encoder does.
        QCOMPARE(keyDown(97, QStringLiteral("F6")).storageValue(),
                 QStringLiteral(R"({"kind":"keyDown","keyCode":97,"title":"F6"})"));
        QCOMPARE(keyDown(1, QStringLiteral("a/b")).storageValue(),
                 QStringLiteral(R"({"kind":"keyDown","keyCode":1,"title":"a\/b"})"));
    }

    void isPressedNeedsEveryBitOfTheFlag()
    {
        QVERIFY(rightControl.isPressed(ModifierFlag::control | ModifierFlag::shift));
        QVERIFY(!rightControl.isPressed(ModifierFlag::shift));
        QVERIFY(!modifier(62, std::nullopt, QStringLiteral("x")).isPressed(~uint64_t(0)));
        QVERIFY(!keyDown(97, QStringLiteral("F6")).isPressed(~uint64_t(0)));
        QCOMPARE(keyDown(97, QStringLiteral("F6")).keyDownCode(), std::optional<uint16_t>(97));
        QCOMPARE(rightControl.keyDownCode(), std::nullopt);
    }

    void fromCaptureEvent_data()
    {
        QTest::addColumn<KeyEvent>("event");
        QTest::addColumn<OptionalTrigger>("expected");
        const auto flags = [](uint16_t code, uint64_t f) { return KeyEvent{KeyEventType::flagsChanged, code, f, false, {}}; };
        const auto down = [](uint16_t code, const QString &chars, uint64_t f = 0) {
            return KeyEvent{KeyEventType::keyDown, code, f, false, chars};
        };

        QTest::newRow("Right Super") << flags(54, ModifierFlag::command)
                                     << OptionalTrigger(modifier(54, ModifierFlag::command, QStringLiteral("Right Super")));
        QTest::newRow("Right Control") << flags(62, ModifierFlag::control) << OptionalTrigger(rightControl);
        QTest::newRow("Left Alt by key code even on release")
            << flags(58, 0) << OptionalTrigger(modifier(58, ModifierFlag::option, QStringLiteral("Left Alt")));
        QTest::newRow("fn while its flag is set")
            << flags(63, ModifierFlag::function | ModifierFlag::shift)
            << OptionalTrigger(modifier(63, ModifierFlag::function, QStringLiteral("Fn")));
        QTest::newRow("fn released") << flags(63, 0) << OptionalTrigger();
        QTest::newRow("unknown modifier by flag order")
            << flags(0x8000 + 92, ModifierFlag::option | ModifierFlag::shift)
            << OptionalTrigger(modifier(0x8000 + 92, ModifierFlag::option, QStringLiteral("Alt")));
        QTest::newRow("letter A") << down(0, QStringLiteral("a")) << OptionalTrigger();
        QTest::newRow("space") << down(49, QStringLiteral(" ")) << OptionalTrigger();
        QTest::newRow("digit") << down(18, QStringLiteral("1")) << OptionalTrigger();
        QTest::newRow("Backspace types DEL") << down(51, QStringLiteral("\x7f")) << OptionalTrigger();
        QTest::newRow("F6 with Super held") << down(97, QString(), ModifierFlag::command)
                                            << OptionalTrigger(keyDown(97, QStringLiteral("F6")));
        QTest::newRow("function-key character") << down(97, QString(QChar(0xF709)))
                                                << OptionalTrigger(keyDown(97, QStringLiteral("F6")));
        QTest::newRow("Escape") << down(53, QStringLiteral("\x1b")) << OptionalTrigger(keyDown(53, QStringLiteral("Escape")));
        QTest::newRow("Delete") << down(117, QString()) << OptionalTrigger(keyDown(117, QStringLiteral("Delete")));
        QTest::newRow("unlisted, no characters") << down(105, QString())
                                                 << OptionalTrigger(keyDown(105, QStringLiteral("Key 105")));
        QTest::newRow("key without macOS code") << down(0x8000 + 135, QString())
                                                << OptionalTrigger(keyDown(0x8000 + 135, QStringLiteral("Key 32903")));
        QTest::newRow("key up") << KeyEvent{KeyEventType::keyUp, 97, 0, false, {}} << OptionalTrigger();
    }
    void fromCaptureEvent()
    {
        QFETCH(KeyEvent, event);
        QFETCH(OptionalTrigger, expected);
        QCOMPARE(Trigger::fromCaptureEvent(event), expected);
    }

    void storedEnumerationsFallBack()
    {
        QCOMPARE(CorrectionTriggerActivation::storedValue(QStringLiteral("doubleTap")), CorrectionTriggerActivation::doubleTap);
        for (const auto &other : {QString(), QStringLiteral("singlePress"), QStringLiteral("DoubleTap")})
            QCOMPARE(CorrectionTriggerActivation::storedValue(other), CorrectionTriggerActivation::singlePress);
        QCOMPARE(CorrectionTriggerActivation(CorrectionTriggerActivation::doubleTap).title(), QStringLiteral("Double tap"));

        QCOMPARE(CorrectionTriggerKey::storedValue(QStringLiteral("f9")), CorrectionTriggerKey::f9);
        QCOMPARE(CorrectionTriggerKey::storedValue(QStringLiteral("F9")), CorrectionTriggerKey::functionGlobe);

        using namespace PhysicalKeyboardLayouts;
        QCOMPARE(storedValue(QStringLiteral("azerty")), PhysicalKeyboardLayout::azerty);
        QCOMPARE(storedValue(QStringLiteral("AZERTY")), PhysicalKeyboardLayout::automatic);
        QCOMPARE(storedValue(std::nullopt), PhysicalKeyboardLayout::automatic);
    }

    void shortcutKeyCodes()
    {
        using namespace PhysicalKeyboardLayouts;
        QCOMPARE(shortcutKeyCode(PhysicalKeyboardLayout::azerty, QLatin1Char('A')), std::optional<uint16_t>(12));
        QCOMPARE(shortcutKeyCode(PhysicalKeyboardLayout::qwerty, QLatin1Char('A')), std::optional<uint16_t>(0));
        QCOMPARE(shortcutKeyCode(PhysicalKeyboardLayout::automatic, QLatin1Char('A')), std::nullopt);
        QCOMPARE(shortcutKeyCode(PhysicalKeyboardLayout::azerty, QLatin1Char('v')), std::optional<uint16_t>(9));
        for (auto layout : allCases())
            QCOMPARE(shortcutKeyCode(layout, QLatin1Char('x')), std::nullopt);
    }

    void actionWritingMode()
    {
        const CorrectionShortcutAction primary = CorrectionShortcutAction::primary;
        const CorrectionShortcutAction alternate = CorrectionShortcutAction::alternate;
        QCOMPARE(primary.writingMode(CorrectionWritingMode::contextual), CorrectionWritingMode::contextual);
        QCOMPARE(alternate.writingMode(CorrectionWritingMode::contextual), CorrectionWritingMode::proofread);
        QCOMPARE(alternate.writingMode(CorrectionWritingMode::proofread), CorrectionWritingMode::contextual);
        QCOMPARE(alternate.name(), QStringLiteral("alternate"));
    }
};

QTEST_GUILESS_MAIN(TriggerPreferencesTest)
#include "tst_trigger_preferences.moc"
