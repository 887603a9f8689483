// The rules that tell the user's keys and buttons in the raw input stream, as one table: each row
// feeds a few raw events (and what we posted or excused) and reads what a follower sees.
#include "platform/linux/X11RawInput.h"

#include <QTest>

using namespace qorvel;

namespace {

// Keycodes of a pc105 keymap: Control_L and Shift_L set modifiers; A, Z and F8 do not.
constexpr unsigned controlL = 37, shiftL = 50, keyA = 38, keyZ = 52, keyF8 = 74;

const char *nameOf(X11RawInput::Seen seen)
{
    switch (seen) {
    case X11RawInput::Seen::other: return "other";
    case X11RawInput::Seen::userKeyPress: return "userKeyPress";
    case X11RawInput::Seen::userKeyRepeat: return "userKeyRepeat";
    case X11RawInput::Seen::otherKeyPress: return "otherKeyPress";
    case X11RawInput::Seen::keyRelease: return "keyRelease";
    case X11RawInput::Seen::pointerPress: return "pointerPress";
    }
    return "?";
}

// Plays `script`: words "press:N", "repeat:N", "release:N", "button:N" (raw events), "post:N" (a
// press of ours), "excuse", "settle". Answers what the last raw event was seen as.
QString play(X11RawInput &input, const QString &script)
{
    QString last;
    for (const QString &word : script.split(u' ', Qt::SkipEmptyParts)) {
        const QString op = word.section(u':', 0, 0);
        const uint32_t n = word.section(u':', 1, 1).toUInt();
        if (op == QLatin1String("press"))
            last = QString::fromLatin1(nameOf(input.take(X11RawInput::rawKeyPress, n, 0)));
        else if (op == QLatin1String("repeat"))
            last = QString::fromLatin1(nameOf(input.take(X11RawInput::rawKeyPress, n, X11RawInput::keyRepeatFlag)));
        else if (op == QLatin1String("release"))
            last = QString::fromLatin1(nameOf(input.take(X11RawInput::rawKeyRelease, n, 0)));
        else if (op == QLatin1String("button"))
            last = QString::fromLatin1(nameOf(input.take(X11RawInput::rawButtonPress, n, 0)));
        else if (op == QLatin1String("post"))
            input.posted(n, true);
        else if (op == QLatin1String("excuse"))
            input.excuseKeysDown();
        else if (op == QLatin1String("settle"))
            input.settled();
        else
            qFatal("unknown step %s", qPrintable(word));
    }
    return last;
}

} // namespace

class RawInputTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void userInput_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("lastSeen");
        QTest::addColumn<int>("keyPresses");
        QTest::addColumn<int>("pointerPresses");
        QTest::addColumn<bool>("keyHeld");
        const auto k = [](const char *op, unsigned key) { return QStringLiteral("%1:%2 ").arg(QLatin1String(op)).arg(key); };

        QTest::newRow("a letter pressed") << k("press", keyA) << "userKeyPress" << 1 << 0 << true;
        QTest::newRow("a letter released") << k("press", keyA) + k("release", keyA) << "keyRelease" << 1 << 0 << false;
        QTest::newRow("a modifier is not typing") << k("press", controlL) << "otherKeyPress" << 0 << 0 << false;
        QTest::newRow("a letter with a modifier held")
            << k("press", shiftL) + k("press", keyA) << "userKeyPress" << 1 << 0 << true;
        QTest::newRow("a held key repeats: the user acting")
            << k("press", keyA) + k("repeat", keyA) + k("repeat", keyA) << "userKeyRepeat" << 3 << 0 << true;
        QTest::newRow("a held modifier repeats") << k("press", controlL) + k("repeat", controlL) << "otherKeyPress" << 0 << 0 << false;
        QTest::newRow("buttons 1 to 3 click")
            << k("button", 1) + k("button", 2) + k("button", 3) << "pointerPress" << 0 << 3 << false;
        QTest::newRow("buttons 4 to 7 scroll")
            << k("button", 4) + k("button", 5) + k("button", 6) + k("button", 7) << "other" << 0 << 0 << false;
        QTest::newRow("a keycode past the core range") << k("press", 300) << "other" << 0 << 0 << false;
        QTest::newRow("our own press is not the user's")
            << k("post", keyA) + k("press", keyA) + k("release", keyA) << "keyRelease" << 0 << 0 << false;
        QTest::newRow("our own key down is not held by the user")
            << k("post", keyA) + k("press", keyA) + k("repeat", keyA) << "otherKeyPress" << 0 << 0 << false;
        QTest::newRow("the user presses a key after ours")
            << k("post", keyA) + k("press", keyA) + k("release", keyA) + k("press", keyA) << "userKeyPress" << 1 << 0
            << true;
        QTest::newRow("ours owed on one key, the user's on another")
            << k("post", keyA) + k("press", keyZ) + k("press", keyA) << "otherKeyPress" << 1 << 0 << true;
        QTest::newRow("a press of ours the server refused")
            << k("post", keyA) + "settle " + k("press", keyA) << "userKeyPress" << 1 << 0 << true;
        QTest::newRow("the trigger held as the correction starts")
            << k("press", keyF8) + "excuse" << "userKeyPress" << 1 << 0 << false;
        QTest::newRow("the excused trigger repeats")
            << k("press", keyF8) + "excuse " + k("repeat", keyF8) + k("repeat", keyF8) << "otherKeyPress" << 1 << 0
            << false;
        QTest::newRow("the excused trigger let go and pressed again")
            << k("press", keyF8) + "excuse " + k("release", keyF8) + k("press", keyF8) << "userKeyPress" << 2 << 0 << true;
        QTest::newRow("another key pressed while the trigger is excused")
            << k("press", keyF8) + "excuse " + k("press", keyA) << "userKeyPress" << 2 << 0 << true;
        QTest::newRow("a later excusal takes the keys down then")
            << "excuse " + k("press", keyA) + "excuse " << "userKeyPress" << 1 << 0 << false;
    }

    void userInput()
    {
        QFETCH(QString, script);
        QFETCH(QString, lastSeen);
        QFETCH(int, keyPresses);
        QFETCH(int, pointerPresses);
        QFETCH(bool, keyHeld);
        X11RawInput input;
        KeySet modifiers;
        modifiers.set(controlL).set(shiftL);
        input.setModifierKeys(modifiers);
        QCOMPARE(play(input, script), lastSeen);
        QCOMPARE(input.userKeyPresses(), quint64(keyPresses));
        QCOMPARE(input.pointerPresses(), quint64(pointerPresses));
        QCOMPARE(input.userKeyHeld(), keyHeld);
    }

    // Keys down when following starts are the user's, as the server told.
    void keysDownAtStart()
    {
        X11RawInput input;
        KeySet down;
        down.set(keyA);
        input.setKeysDown(down);
        QVERIFY(input.isDown(keyA));
        QVERIFY(input.userKeyHeld());
        QCOMPARE(input.take(X11RawInput::rawKeyRelease, keyA, 0), X11RawInput::Seen::keyRelease);
        QVERIFY(!input.userKeyHeld());
        QCOMPARE(input.userKeyPresses(), quint64(0));
    }
};

QTEST_GUILESS_MAIN(RawInputTest)
#include "tst_raw_input.moc"
