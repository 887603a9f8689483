#include "capture/CommandKeystrokes.h"
#include "capture/CommandShortcutResolver.h"
#include "capture/KeyboardLayoutDiagnostics.h"
#include "platform/linux/XkbKeyboardLayouts.h"

#include "FakeKeyboardLayout.h"
#include "FakeKeystrokePoster.h"
#include "FakeSecureInput.h"
#include "VirtualTime.h"

#include <QTest>

using namespace qorvel;
using qorvel::test::FakeKeyboardLayout;
using qorvel::test::FakeKeystrokePoster;

Q_DECLARE_METATYPE(qorvel::EditingCommandShortcut)
Q_DECLARE_METATYPE(qorvel::PhysicalKeyboardLayout)

namespace {
constexpr uint16_t ctrl = ModifierKey::control;
constexpr uint16_t shift = ModifierKey::shift;

KeyboardLayoutData layoutOf(std::initializer_list<QMap<uint16_t, QString>> groups)
{
    return KeyboardLayoutData{QStringLiteral("xkb.test"), QList<QMap<uint16_t, QString>>(groups)};
}

QList<SyntheticKeyEvent> chord(std::initializer_list<uint16_t> keys)
{
    QList<SyntheticKeyEvent> events;
    for (uint16_t k : keys)
        events.append({k, true});
    for (auto it = std::rbegin(keys); it != std::rend(keys); ++it)
        events.append({*it, false});
    return events;
}

struct Rig {
    FakeKeyboardLayout layout;
    FakeKeystrokePoster poster;
    test::VirtualTime time{0, /*autoAdvance=*/true};
    PhysicalKeyboardLayout physical = PhysicalKeyboardLayout::automatic;
    CommandKeystrokes keys{layout, poster, time, time, [this] { return physical; }};

    Rig() { layout.current = XkbKeyboardLayouts::fromNames(QStringLiteral("us")); }
};
} // namespace

class CommandKeystrokesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Real xkb keymaps, compiled offline from their names.
    void resolvesTheKeyOfEachLayout_data()
    {
        QTest::addColumn<QString>("layouts");
        QTest::addColumn<QString>("variants");
        QTest::addColumn<int>("active");
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<EditingCommandShortcut>("shortcut");
        QTest::addColumn<int>("expected");
        const auto a = EditingCommandShortcut::selectAll, c = EditingCommandShortcut::copy,
                   v = EditingCommandShortcut::paste;
        QTest::newRow("us a") << "us" << "" << 0 << "xkb.us" << a << 0;
        QTest::newRow("us c") << "us" << "" << 0 << "xkb.us" << c << 8;
        QTest::newRow("us v") << "us" << "" << 0 << "xkb.us" << v << 9;
        // AZERTY: "a" sits where QWERTY has "q".
        QTest::newRow("fr a") << "fr" << "" << 0 << "xkb.fr" << a << 12;
        QTest::newRow("fr c") << "fr" << "" << 0 << "xkb.fr" << c << 8;
        QTest::newRow("fr v") << "fr" << "" << 0 << "xkb.fr" << v << 9;
        // Russian active: no key types "c", so the us group's key is taken.
        QTest::newRow("ru,us c, ru active") << "ru,us" << "," << 0 << "xkb.ru" << c << 8;
        QTest::newRow("ru,us a, ru active") << "ru,us" << "," << 0 << "xkb.ru" << a << 0;
        QTest::newRow("ru,us v, us active") << "ru,us" << "," << 1 << "xkb.us" << v << 9;
        // Dvorak moves every letter: "c" is on the QWERTY "i" key, "v" on the "." key.
        QTest::newRow("dvorak c") << "us" << "dvorak" << 0 << "xkb.us.dvorak" << c << 34;
        QTest::newRow("dvorak v") << "us" << "dvorak" << 0 << "xkb.us.dvorak" << v << 47;
    }
    void resolvesTheKeyOfEachLayout()
    {
        QFETCH(QString, layouts);
        QFETCH(QString, variants);
        QFETCH(int, active);
        QFETCH(QString, identifier);
        QFETCH(EditingCommandShortcut, shortcut);
        QFETCH(int, expected);
        const auto layout = XkbKeyboardLayouts::fromNames(layouts, variants, active);
        QVERIFY(layout);
        QCOMPARE(layout->identifier, identifier);
        QCOMPARE(CommandShortcutResolver::keyCode(shortcut, *layout), std::optional<uint16_t>(expected));
    }

    void declaredKeyboardsUseFixedCodesWithoutReadingTheLayout_data()
    {
        QTest::addColumn<PhysicalKeyboardLayout>("physical");
        QTest::addColumn<EditingCommandShortcut>("shortcut");
        QTest::addColumn<int>("expected");
        QTest::newRow("azerty select all") << PhysicalKeyboardLayout::azerty << EditingCommandShortcut::selectAll << 12;
        QTest::newRow("azerty copy") << PhysicalKeyboardLayout::azerty << EditingCommandShortcut::copy << 8;
        QTest::newRow("qwerty select all") << PhysicalKeyboardLayout::qwerty << EditingCommandShortcut::selectAll << 0;
        QTest::newRow("qwerty paste") << PhysicalKeyboardLayout::qwerty << EditingCommandShortcut::paste << 9;
    }
    void declaredKeyboardsUseFixedCodesWithoutReadingTheLayout()
    {
        QFETCH(PhysicalKeyboardLayout, physical);
        QFETCH(EditingCommandShortcut, shortcut);
        QFETCH(int, expected);
        int reads = 0;
        const auto source = [&reads]() -> std::optional<KeyboardLayoutData> {
            ++reads;
            return layoutOf({{{5, QStringLiteral("a")}}});
        };
        QCOMPARE(CommandShortcutResolver::keyCode(shortcut, physical, source, source),
                 std::optional<uint16_t>(expected));
        QCOMPARE(reads, 0);
    }

    void searchRules()
    {
        using CommandShortcutResolver::keyCode;
        const auto copy = EditingCommandShortcut::copy;
        // Upper case matches; two characters never do; the lowest matching code wins.
        QCOMPARE(keyCode(copy, layoutOf({{{3, QStringLiteral("cc")}, {20, QStringLiteral("C")}, {30, QStringLiteral("c")}}})),
                 std::optional<uint16_t>(20));
        // The active group wins over a lower code in a later group.
        QCOMPARE(keyCode(copy, layoutOf({{{40, QStringLiteral("c")}}, {{1, QStringLiteral("c")}}})),
                 std::optional<uint16_t>(40));
        QCOMPARE(keyCode(copy, layoutOf({})), std::nullopt);
        QCOMPARE(keyCode(copy, layoutOf({{{200, QStringLiteral("c")}}})), std::nullopt);

        int asciiReads = 0;
        const auto ascii = [&asciiReads]() -> std::optional<KeyboardLayoutData> {
            ++asciiReads;
            return layoutOf({{{8, QStringLiteral("c")}}});
        };
        const auto unreadable = []() -> std::optional<KeyboardLayoutData> { return std::nullopt; };
        const auto withoutC = []() -> std::optional<KeyboardLayoutData> {
            return layoutOf({{{0, QStringLiteral("ф")}}});
        };
        const auto automatic = PhysicalKeyboardLayout::automatic;
        QCOMPARE(CommandShortcutResolver::keyCode(copy, automatic, unreadable, ascii), std::optional<uint16_t>(8));
        QCOMPARE(asciiReads, 1);
        // A readable layout without the letter fails; the ASCII-capable one is not consulted.
        QCOMPARE(CommandShortcutResolver::keyCode(copy, automatic, withoutC, ascii), std::nullopt);
        QCOMPARE(asciiReads, 1);
        QCOMPARE(CommandShortcutResolver::keyCode(copy, automatic, unreadable, unreadable), std::nullopt);
    }

    void postsCommandsWithControlAlone_data()
    {
        QTest::addColumn<EditingCommandShortcut>("shortcut");
        QTest::addColumn<int>("form");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QList<SyntheticKeyEvent>>("events");
        const int standard = int(KeystrokeForm::standard), terminal = int(KeystrokeForm::terminal);
        QTest::newRow("select all") << EditingCommandShortcut::selectAll << standard << true << chord({ctrl, 0});
        QTest::newRow("copy") << EditingCommandShortcut::copy << standard << true << chord({ctrl, 8});
        QTest::newRow("paste") << EditingCommandShortcut::paste << standard << true << chord({ctrl, 9});
        // A terminal passes Control+C (xterm even Control+Shift+C) to its program: only Paste goes.
        QTest::newRow("terminal copy") << EditingCommandShortcut::copy << terminal << false << QList<SyntheticKeyEvent>();
        QTest::newRow("terminal paste") << EditingCommandShortcut::paste << terminal << true << chord({ctrl, shift, 9});
        QTest::newRow("terminal select all") << EditingCommandShortcut::selectAll << terminal << false
                                             << QList<SyntheticKeyEvent>();
    }
    void postsCommandsWithControlAlone()
    {
        QFETCH(EditingCommandShortcut, shortcut);
        QFETCH(int, form);
        QFETCH(bool, sent);
        QFETCH(QList<SyntheticKeyEvent>, events);
        Rig rig;
        if (!sent)
            QTest::ignoreMessage(QtWarningMsg, "Only a paste is ever sent to a terminal");
        QCOMPARE(QCoro::waitFor(rig.keys.sendCommandShortcut(shortcut, KeystrokeForm(form))), sent);
        QCOMPARE(rig.poster.posts.size(), sent ? 1 : 0);
        if (sent)
            QCOMPARE(rig.poster.posts.first(), events);
    }

    // Terminals paste the primary selection on Shift+Insert: Insert with Shift alone, in either form.
    void shiftInsertPastesTheSelection()
    {
        Rig rig;
        QVERIFY(QCoro::waitFor(rig.keys.send({EditingStep::pasteSelection}, KeystrokeForm::terminal)));
        QCOMPARE(rig.poster.posts, (QList<QList<SyntheticKeyEvent>>{chord({shift, CommandKeystrokes::insertKeyCode})}));
    }

    void readsLayoutAndPreferenceAfreshForEveryKeystroke()
    {
        Rig rig;
        QVERIFY(QCoro::waitFor(rig.keys.sendCommandShortcut(EditingCommandShortcut::selectAll)));
        rig.layout.current = XkbKeyboardLayouts::fromNames(QStringLiteral("fr"));
        QVERIFY(QCoro::waitFor(rig.keys.sendCommandShortcut(EditingCommandShortcut::selectAll)));
        rig.layout.current = XkbKeyboardLayouts::fromNames(QStringLiteral("us"));
        rig.physical = PhysicalKeyboardLayout::azerty;
        QVERIFY(QCoro::waitFor(rig.keys.sendCommandShortcut(EditingCommandShortcut::selectAll)));
        QCOMPARE(rig.poster.posts.size(), 3);
        QCOMPARE(rig.poster.posts[0], chord({ctrl, 0}));
        QCOMPARE(rig.poster.posts[1], chord({ctrl, 12}));
        QCOMPARE(rig.poster.posts[2], chord({ctrl, 12}));
        QCOMPARE(rig.layout.currentReads, 2);
    }

    void failsWithoutPostingWhenNoKeyTypesTheLetter()
    {
        Rig rig;
        rig.layout.current = layoutOf({{{0, QStringLiteral("ф")}}});
        rig.layout.asciiCapable = XkbKeyboardLayouts::fromNames(QStringLiteral("us"));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Unable to resolve a command shortcut"));
        QVERIFY(!QCoro::waitFor(rig.keys.sendCommandShortcut(EditingCommandShortcut::copy)));
        QVERIFY(rig.poster.posts.isEmpty());

        Rig refusing;
        refusing.poster.succeeds = false;
        QVERIFY(!QCoro::waitFor(refusing.keys.sendCommandShortcut(EditingCommandShortcut::copy)));
    }

    // The user still holds the trigger or another modifier when the keystroke is due.
    void waitsForHeldModifiersBeforePosting()
    {
        {
            Rig rig; // released after 0.3 s: nothing of the user's is touched
            rig.poster.heldNow = [&rig] { return rig.time.now() < 0.3 ? QList<uint16_t>{shift} : QList<uint16_t>{}; };
            QVERIFY(QCoro::waitFor(rig.keys.sendCommandShortcut(EditingCommandShortcut::copy)));
            QCOMPARE(rig.poster.posts.first(), chord({ctrl, 8}));
            QVERIFY(rig.time.now() >= 0.3 && rig.time.now() < 0.35);
        }
        {
            Rig rig; // held throughout: the wait is bounded, then the poster releases and restores it
            rig.poster.held = {62, 58};
            QVERIFY(QCoro::waitFor(rig.keys.sendCommandShortcut(EditingCommandShortcut::paste)));
            QCOMPARE(rig.time.now(), CommandKeystrokes::modifierReleaseWait);
            QCOMPARE(rig.poster.posts.first(), chord({ctrl, 9}));
        }
        {
            Rig rig; // cancelled: no waiting, the keystroke still goes out
            rig.poster.held = {shift};
            CancelToken token;
            token.cancel();
            QVERIFY(QCoro::waitFor(rig.keys.sendCommandShortcut(EditingCommandShortcut::copy,
                                                                  KeystrokeForm::standard, token)));
            QCOMPARE(rig.time.now(), 0.0);
            QCOMPARE(rig.poster.posts.size(), 1);
        }
    }

    // Select All, Copy and the collapsing Right Arrow go out as one injection, so no key of the
    // user's can land on the selected field between them; a step without a key sends nothing.
    void sendsASequenceAsOneInjection()
    {
        Rig rig;
        QVERIFY(QCoro::waitFor(rig.keys.send({EditingStep::selectAll, EditingStep::copy, EditingStep::collapse})));
        QCOMPARE(rig.poster.posts.size(), 1);
        QCOMPARE(rig.poster.posts.first(),
                 chord({ctrl, 0}) + chord({ctrl, 8}) + chord({CommandKeystrokes::rightArrowKeyCode}));

        rig.layout.current = layoutOf({{{0, QStringLiteral("a")}, {9, QStringLiteral("v")}}});
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Unable to resolve a command shortcut"));
        QVERIFY(!QCoro::waitFor(rig.keys.send({EditingStep::selectAll, EditingStep::copy, EditingStep::collapse})));
        QCOMPARE(rig.poster.posts.size(), 1);
    }

    void diagnostics()
    {
        QCOMPARE(KeyboardLayoutDiagnostics::label(QStringLiteral("xkb.fr")), QStringLiteral("xkb.fr"));
        QCOMPARE(KeyboardLayoutDiagnostics::label(QStringLiteral("xkb.us.dvorak")), QStringLiteral("xkb.us.dvorak"));
        QCOMPARE(KeyboardLayoutDiagnostics::label(QStringLiteral("com.example.ime")), QStringLiteral("third_party"));
        FakeKeyboardLayout layout;
        QCOMPARE(KeyboardLayoutDiagnostics::currentIdentifier(layout), std::nullopt);
        layout.identifier = QStringLiteral("xkb.ru");
        QCOMPARE(KeyboardLayoutDiagnostics::currentIdentifier(layout), std::optional<QString>(QStringLiteral("xkb.ru")));
        test::FakeSecureInput secure;
        QVERIFY(!KeyboardLayoutDiagnostics::isSecureInputActive(secure));
        secure.active = true;
        QVERIFY(KeyboardLayoutDiagnostics::isSecureInputActive(secure));
    }
};

QTEST_GUILESS_MAIN(CommandKeystrokesTest)
#include "tst_command_keystrokes.moc"
