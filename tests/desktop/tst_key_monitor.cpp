#include "TargetApp.h"
#include "core/Clock.h"
#include "correction/trigger/CorrectionShortcutDetector.h"
#include "platform/SyntheticInput.h"
#include "platform/linux/X11KeyEventSource.h"

#include <QTest>

using namespace qorvel;
using namespace qorvel::test;

namespace {

const CorrectionTriggerPreference rightControl{CorrectionTriggerKind::modifier, 62, ModifierFlag::control,
                                               QStringLiteral("Right Control")};
const CorrectionTriggerPreference f8{CorrectionTriggerKind::keyDown, 100, std::nullopt, QStringLiteral("F8")};
constexpr uint16_t sentinelCode = 111; // F12

QString describe(const KeyEvent &e)
{
    const char *type = e.type == KeyEventType::keyDown ? "down" : e.type == KeyEventType::keyUp ? "up" : "flags";
    return QStringLiteral("%1 %2 %3%4").arg(QLatin1String(type)).arg(e.keyCode).arg(e.modifierFlags, 0, 16)
        .arg(e.isRepeat ? QStringLiteral(" repeat") : QString());
}

} // namespace

// The real XInput2 monitor on the session's display, fed to the shortcut detector as the engine
// feeds it, driven by xdotool (whose keys come from the same XTest device as our own).
class KeyMonitorTest : public QObject {
    Q_OBJECT

    X11KeyEventSource *m_source = nullptr;
    QList<KeyEvent> m_events;
    QList<CorrectionShortcutAction> m_fired;
    CorrectionShortcutDetector m_detector;
    QList<CorrectionShortcutBinding> m_bindings;

    int m_sentinels = 0;

    // Sends F12 and waits until its release arrives: every event sent before it has been seen.
    bool settle()
    {
        const int before = m_sentinels;
        if (!xdotool({QStringLiteral("key"), QStringLiteral("F12")}))
            return false;
        return QTest::qWaitFor([&] { return m_sentinels > before; }, 5000);
    }

    QStringList seen() const
    {
        QStringList out;
        for (const auto &e : m_events)
            out << describe(e);
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_source = new X11KeyEventSource(this);
        QVERIFY(m_source->start());
        QVERIFY(m_source->start()); // a second start is harmless
        connect(m_source, &KeyEventSource::keyEvent, this, [this](const KeyEvent &e) {
            if (e.keyCode == sentinelCode) {
                m_sentinels += e.type == KeyEventType::keyUp;
                return;
            }
            m_events.append(e);
            if (auto action = m_detector.handle(e.type, e.keyCode, e.modifierFlags, e.isRepeat,
                                                UptimeClock::system().now(), m_bindings))
                m_fired.append(*action);
        });
    }

    void init()
    {
        QVERIFY(settle()); // nothing of the previous test still in flight
        m_events.clear();
        m_fired.clear();
        m_detector.reset();
        m_bindings = {{CorrectionShortcutAction::primary, rightControl, CorrectionTriggerActivation::doubleTap},
                      {CorrectionShortcutAction::alternate, f8, CorrectionTriggerActivation::singlePress}};
    }

    void rightControlDoubleTapFiresOnce()
    {
        // Raw keycode 105: xdotool sends Control_L along with a Control_R keysym. Both taps from one
        // xdotool, so that starting a second process on a loaded machine cannot part them.
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100"), QStringLiteral("105"),
                         QStringLiteral("105")}));
        QVERIFY(settle());
        QCOMPARE(seen(), (QStringList{QStringLiteral("flags 62 40000"), QStringLiteral("flags 62 0"),
                                      QStringLiteral("flags 62 40000"), QStringLiteral("flags 62 0")}));
        QCOMPARE(m_fired, QList<CorrectionShortcutAction>{CorrectionShortcutAction::primary});
    }

    void f8FiresOnce()
    {
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("F8")}));
        QVERIFY(settle());
        QCOMPARE(seen(), (QStringList{QStringLiteral("down 100 0"), QStringLiteral("up 100 0")}));
        QCOMPARE(m_fired, QList<CorrectionShortcutAction>{CorrectionShortcutAction::alternate});
    }

    void aSecondPressOfAHeldKeyIsARepeat()
    {
        QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("F8")}));
        QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("F8")}));
        QVERIFY(xdotool({QStringLiteral("keyup"), QStringLiteral("F8")}));
        QVERIFY(settle());
        QCOMPARE(seen(), (QStringList{QStringLiteral("down 100 0"), QStringLiteral("down 100 0 repeat"),
                                      QStringLiteral("up 100 0")}));
        QCOMPARE(m_fired, QList<CorrectionShortcutAction>{CorrectionShortcutAction::alternate});
    }

    void controlCDoesNotFire()
    {
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+c")}));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+c")}));
        QVERIFY(settle());
        // xdotool sends Control_L's release twice; the second changes nothing and is not reported.
        const QStringList once{QStringLiteral("flags 59 40000"), QStringLiteral("down 8 40000"),
                               QStringLiteral("flags 59 0"), QStringLiteral("up 8 0")};
        QCOMPARE(seen(), once + once);
        QCOMPARE(m_events.at(1).charactersIgnoringModifiers, QStringLiteral("c"));
        QVERIFY2(m_fired.isEmpty(), qPrintable(seen().join(QLatin1String(", "))));
    }

    void ownSyntheticKeysAreIgnored()
    {
        {
            SyntheticInput::Scope scope;
            QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("F8")}));
            QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("105")}));
            QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("105")}));
            QTest::qWait(300); // delivered and dropped while the scope lasts
        }
        QVERIFY(settle());
        QCOMPARE(seen(), QStringList());
        QVERIFY(m_fired.isEmpty());

        // The held-key state followed the dropped keys: a real F8 afterwards is clean.
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("F8")}));
        QVERIFY(settle());
        QCOMPARE(seen(), (QStringList{QStringLiteral("down 100 0"), QStringLiteral("up 100 0")}));
    }

    void flushingInsideTheSpanDropsItsKeysWithoutAnEventLoopTurn()
    {
        {
            SyntheticInput::Scope scope;
            QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("F8")}));
            m_source->flushPendingEvents();
        }
        QVERIFY(settle());
        QCOMPARE(seen(), QStringList());
        QVERIFY(m_fired.isEmpty());
    }

    void keysMapByPosition_data()
    {
        // Raw X keycodes (evdev + 8), as xdotool would remap a keysym the keymap lacks.
        QTest::addColumn<QString>("xKeycode");
        QTest::addColumn<int>("keyCode");
        QTest::addColumn<QString>("characters");
        QTest::newRow("letter A") << "38" << 0 << "a";
        QTest::newRow("digit 1") << "10" << 18 << "1";
        QTest::newRow("Backspace types DEL") << "22" << 51 << "\x7f";
        QTest::newRow("Delete types nothing") << "119" << 117 << "";
        QTest::newRow("Escape (a lone digit would be a keysym)") << "Escape" << 53 << "\x1b";
        QTest::newRow("Home") << "110" << 115 << "";
        QTest::newRow("keypad 7 types its digit") << "79" << 89 << "7";
        QTest::newRow("F13") << "191" << 105 << "";
        QTest::newRow("no macOS key: Menu") << "135" << 0x8000 + 135 << "";
    }
    void keysMapByPosition()
    {
        QFETCH(QString, xKeycode);
        QFETCH(int, keyCode);
        QFETCH(QString, characters);
        QVERIFY(xdotool({QStringLiteral("key"), xKeycode}));
        QVERIFY(settle());
        QVERIFY2(m_events.size() >= 2, qPrintable(seen().join(QLatin1String(", "))));
        const KeyEvent down = m_events.first();
        QCOMPARE(down.type, KeyEventType::keyDown);
        QCOMPARE(int(down.keyCode), keyCode);
        QCOMPARE(down.charactersIgnoringModifiers, characters);
        QVERIFY(!down.isRepeat);
    }

    void modifierFlagsFollowHeldKeys()
    {
        // Shift held across Right Control taps: flags combine, and Shift+trigger cannot fire.
        QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("Shift_L")}));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("105")}));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("105")}));
        QVERIFY(xdotool({QStringLiteral("keyup"), QStringLiteral("Shift_L")}));
        QVERIFY(settle());
        QCOMPARE(seen(), (QStringList{QStringLiteral("flags 56 20000"), QStringLiteral("flags 62 60000"),
                                      QStringLiteral("flags 62 20000"), QStringLiteral("flags 62 60000"),
                                      QStringLiteral("flags 62 20000"), QStringLiteral("flags 56 0")}));
        QVERIFY(m_fired.isEmpty());
    }

    void stopEndsEvents()
    {
        m_source->stop();
        QVERIFY(!m_source->isRunning());
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("F8")}));
        QTest::qWait(200);
        QVERIFY(m_events.isEmpty());
        QVERIFY(m_source->start());
        QVERIFY(m_source->isRunning());
    }
};

QTEST_GUILESS_MAIN(KeyMonitorTest)
#include "tst_key_monitor.moc"
