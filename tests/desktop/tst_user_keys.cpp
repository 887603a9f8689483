// The keystroke poster's view of the user's keys on a real display, driven by xdotool (whose keys come
// from the same XTest device as our own): a key the user holds is theirs; one held as a correction
// starts (a trigger on F8, which fires on its press) only once let go and pressed again; the keys we
// post, never.
#include "TargetApp.h"

#include "platform/KeystrokePoster.h"
#include "platform/linux/LinuxAdapters.h"

#include <QKeyEvent>
#include <QScopeGuard>
#include <QTest>
#include <QWidget>

using namespace qorvel;
using namespace qorvel::test;

namespace {

// A window of our own for the keys to land in, that records the presses it receives.
class KeyRecorder : public QWidget {
public:
    QList<std::pair<int, Qt::KeyboardModifiers>> presses;

    bool showActive()
    {
        resize(200, 100);
        show();
        activateWindow();
        return QTest::qWaitForWindowActive(this);
    }

protected:
    void keyPressEvent(QKeyEvent *event) override { presses.append({event->key(), event->modifiers()}); }
};

constexpr uint16_t keyC = 8;

} // namespace

class UserKeysTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void heldKeyLeavesOutTheTriggerAndOurKeys()
    {
        KeyRecorder recorder;
        QVERIFY(recorder.showActive());
        const std::unique_ptr<KeystrokePoster> poster = makeXTestKeystrokePoster();
        const auto letGo = qScopeGuard([] { xdotool({QStringLiteral("keyup"), QStringLiteral("F8")}); });
        QVERIFY(!poster->userKeyHeld());

        QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("F8")}));
        QVERIFY(QTest::qWaitFor([&] { return poster->userKeyHeld(); }, 5000));
        poster->excuseKeysDown();
        QVERIFY(!poster->userKeyHeld());

        // Our Control+C while the trigger is still held.
        const quint64 presses = poster->userKeyPresses();
        QVERIFY(poster->post({{ModifierKey::control, true}, {keyC, true}, {keyC, false}, {ModifierKey::control, false}}));
        QVERIFY(QTest::qWaitFor([&] { return recorder.presses.contains({Qt::Key_C, Qt::ControlModifier}); }, 5000));
        QVERIFY(!poster->userKeyHeld());
        QCOMPARE(poster->userKeyPresses(), presses);

        // Let go and pressed again, the trigger is the user's.
        QVERIFY(xdotool({QStringLiteral("keyup"), QStringLiteral("F8")}));
        QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("F8")}));
        QVERIFY(QTest::qWaitFor([&] { return poster->userKeyHeld(); }, 5000));
        QCOMPARE(poster->userKeyPresses(), presses + 1);
        QVERIFY(xdotool({QStringLiteral("keyup"), QStringLiteral("F8")}));
        QVERIFY(QTest::qWaitFor([&] { return !poster->userKeyHeld(); }, 5000));

        // A letter held is the user's at once.
        QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("z")}));
        const bool held = QTest::qWaitFor([&] { return poster->userKeyHeld(); }, 5000);
        QVERIFY(xdotool({QStringLiteral("keyup"), QStringLiteral("z")}));
        QVERIFY(held);
    }

    // A click and a key of the user's, both told by one reading of the two counts.
    void clickAndKeyReadTogether()
    {
        KeyRecorder recorder;
        QVERIFY(recorder.showActive());
        const std::unique_ptr<KeystrokePoster> poster = makeXTestKeystrokePoster();
        const UserPresses before = poster->userPresses();
        QVERIFY(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("z")}));
        const UserPresses expected{before.keys + 1, before.pointer + 1};
        QVERIFY(QTest::qWaitFor([&] { return poster->userPresses() == expected; }, 5000));
        QCOMPARE(poster->userKeyPresses(), expected.keys);
        QCOMPARE(poster->userPointerPresses(), expected.pointer);
    }
};

QTEST_MAIN(UserKeysTest)
#include "tst_user_keys.moc"
