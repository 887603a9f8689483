#include "ClipboardProbe.h"
#include "TargetApp.h"

#include "capture/CommandKeystrokes.h"
#include "capture/CommandShortcutResolver.h"
#include "capture/KeyboardLayoutDiagnostics.h"
#include "core/Clock.h"
#include "core/Sleeper.h"
#include "platform/KeyboardLayout.h"
#include "platform/KeystrokePoster.h"
#include "platform/Pasteboard.h"
#include "platform/SecureInput.h"

#include <QApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QProcess>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <iostream>

#include <X11/Xlib.h>

using namespace qorvel;
using namespace qorvel::test;

Q_DECLARE_METATYPE(qorvel::EditingCommandShortcut)

namespace {


CommandKeystrokes systemKeystrokes()
{
    return CommandKeystrokes(KeyboardLayout::system(), KeystrokePoster::system(), Sleeper::system(),
                             UptimeClock::system(), [] { return PhysicalKeyboardLayout::automatic; });
}

// A window of our own that records the key presses it receives, with their modifiers.
class KeyRecorder : public QWidget {
public:
    QList<std::pair<int, Qt::KeyboardModifiers>> presses;

protected:
    void keyPressEvent(QKeyEvent *event) override { presses.append({event->key(), event->modifiers()}); }
};

// Helper mode of this executable: holds an active keyboard grab, as a password prompt does.
int grabMain(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(50, 50);
    window.show();
    // The grab is refused until the window is viewable, which takes a while on a loaded machine.
    if (!spinUntil([&] { return window.windowHandle() && window.windowHandle()->setKeyboardGrabEnabled(true); }, 20000))
        return 1;
    std::cout << "grabbed" << std::endl;
    return app.exec();
}

} // namespace

class KeystrokesDesktopTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { setKeyboardLayout(QStringLiteral("us")); }

    // Select All and Copy through the real adapters, on the layout setxkbmap set.
    void selectAllAndCopyOnEachLayout_data()
    {
        QTest::addColumn<QString>("layouts");
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<int>("selectAllKey");
        QTest::addColumn<int>("copyKey");
        QTest::newRow("us") << "us" << "xkb.us" << 0 << 8;
        QTest::newRow("fr") << "fr" << "xkb.fr" << 12 << 8;
        QTest::newRow("ru,us") << "ru,us" << "xkb.ru" << 0 << 8;
    }
    void selectAllAndCopyOnEachLayout()
    {
        QFETCH(QString, layouts);
        QFETCH(QString, identifier);
        QFETCH(int, selectAllKey);
        QFETCH(int, copyKey);
        QVERIFY(setKeyboardLayout(layouts));
        KeyboardLayout &layout = KeyboardLayout::system();
        QCOMPARE(KeyboardLayoutDiagnostics::currentIdentifier(layout), std::optional<QString>(identifier));
        const auto current = [&layout] { return layout.currentLayout(); };
        const auto ascii = [&layout] { return layout.asciiCapableLayout(); };
        QCOMPARE(CommandShortcutResolver::keyCode(EditingCommandShortcut::selectAll, PhysicalKeyboardLayout::automatic,
                                                  current, ascii),
                 std::optional<uint16_t>(selectAllKey));
        QCOMPARE(CommandShortcutResolver::keyCode(EditingCommandShortcut::copy, PhysicalKeyboardLayout::automatic,
                                                  current, ascii),
                 std::optional<uint16_t>(copyKey));

        TargetApp target;
        QVERIFY(target.start());
        const QString text = QStringLiteral("Teh quick brown fox\nsecond líne");
        QVERIFY(target.setText(QStringLiteral("editor"), text));
        QVERIFY(target.command("focus editor"));
        QVERIFY(target.waitForFocus(QStringLiteral("editor")));

        Pasteboard &board = Pasteboard::system();
        CommandKeystrokes keys = systemKeystrokes();
        const qint64 before = board.changeCount();
        QVERIFY(QCoro::waitFor(keys.sendCommandShortcut(EditingCommandShortcut::selectAll)));
        QTest::qWait(25);
        QVERIFY(QCoro::waitFor(keys.sendCommandShortcut(EditingCommandShortcut::copy)));
        QVERIFY(spinUntil([&] { return board.changeCount() != before; }));
        QCOMPARE(QCoro::waitFor(board.readString()), std::optional<QString>(text));
    }

    void pastePutsOurTextIn()
    {
        TargetApp target;
        QVERIFY(target.start());
        QVERIFY(target.setText(QStringLiteral("line"), QStringLiteral("helo wrld")));
        QVERIFY(target.command("focus line"));
        QVERIFY(target.command("selectall line"));
        QVERIFY(target.waitForFocus(QStringLiteral("line")));
        Pasteboard &board = Pasteboard::system();
        board.write({{QStringLiteral("text/plain"), QByteArrayLiteral("hello world")}});
        CommandKeystrokes keys = systemKeystrokes();
        QVERIFY(QCoro::waitFor(keys.sendCommandShortcut(EditingCommandShortcut::paste)));
        QVERIFY(target.waitForText(QStringLiteral("line"), QStringLiteral("hello world")));
    }

    // A terminal gets Paste as Control+Shift+V or Shift+Insert, and never Select All or Copy (xterm
    // passes even Control+Shift+C to its program as Control+C).
    void terminalFormSendsOnlyPastes()
    {
        KeyRecorder recorder;
        recorder.resize(200, 100);
        recorder.show();
        recorder.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&recorder));
        CommandKeystrokes keys = systemKeystrokes();
        QTest::ignoreMessage(QtWarningMsg, "Only a paste is ever sent to a terminal");
        QVERIFY(!QCoro::waitFor(keys.sendCommandShortcut(EditingCommandShortcut::copy, KeystrokeForm::terminal)));
        QTest::ignoreMessage(QtWarningMsg, "Only a paste is ever sent to a terminal");
        QVERIFY(!QCoro::waitFor(keys.sendCommandShortcut(EditingCommandShortcut::selectAll, KeystrokeForm::terminal)));
        QVERIFY(QCoro::waitFor(keys.sendCommandShortcut(EditingCommandShortcut::paste, KeystrokeForm::terminal)));
        const Qt::KeyboardModifiers both = Qt::ControlModifier | Qt::ShiftModifier;
        QList<int> letters;
        const auto collect = [&] {
            letters.clear();
            for (const auto &[key, modifiers] : recorder.presses)
                if (key == Qt::Key_C || key == Qt::Key_V || key == Qt::Key_A)
                    letters.append(key);
            return !letters.isEmpty();
        };
        QVERIFY(spinUntil(collect, 15000));
        QTest::qWait(100); // anything else sent would show up now
        collect();
        QCOMPARE(letters, (QList<int>{Qt::Key_V}));
        for (const auto &[key, modifiers] : recorder.presses)
            if (key == Qt::Key_C || key == Qt::Key_V)
                QCOMPARE(modifiers, both);

        // The primary selection's paste: Shift+Insert, Insert found wherever the keymap puts it.
        recorder.presses.clear();
        QVERIFY(QCoro::waitFor(keys.send({EditingStep::pasteSelection}, KeystrokeForm::terminal)));
        QList<std::pair<int, Qt::KeyboardModifiers>> keysBesideShift;
        const auto collectKeys = [&] {
            keysBesideShift.clear();
            for (const auto &press : recorder.presses)
                if (press.first != Qt::Key_Shift)
                    keysBesideShift.append(press);
            return !keysBesideShift.isEmpty();
        };
        QVERIFY(spinUntil(collectKeys, 15000));
        QTest::qWait(100);
        collectKeys();
        QCOMPARE(keysBesideShift, (QList<std::pair<int, Qt::KeyboardModifiers>>{{Qt::Key_Insert, Qt::ShiftModifier}}));
    }

    // The user still holds Shift when Copy is due: after the bounded wait the target sees
    // Control+C alone, and Shift is down again afterwards, as the user still holds it.
    void heldModifierIsReleasedAndPressedAgain()
    {
        KeyRecorder recorder;
        recorder.resize(200, 100);
        recorder.show();
        recorder.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&recorder));
        QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("Shift_L")}));
        KeystrokePoster &poster = KeystrokePoster::system();
        constexpr uint16_t leftShift = 56;
        QVERIFY(poster.heldModifierKeys().contains(leftShift));
        CommandKeystrokes keys = systemKeystrokes();
        QElapsedTimer timer;
        timer.start();
        QVERIFY(QCoro::waitFor(keys.sendCommandShortcut(EditingCommandShortcut::copy)));
        QVERIFY(timer.elapsed() >= 900);
        QVERIFY(spinUntil([&] {
            for (const auto &[key, modifiers] : recorder.presses)
                if (key == Qt::Key_C)
                    return true;
            return false;
        }));
        for (const auto &[key, modifiers] : recorder.presses)
            if (key == Qt::Key_C)
                QCOMPARE(modifiers, Qt::KeyboardModifiers(Qt::ControlModifier));
        QCOMPARE(poster.heldModifierKeys(), QList<uint16_t>{leftShift});
        QVERIFY(xdotool({QStringLiteral("keyup"), QStringLiteral("Shift_L")}));
        QVERIFY(spinUntil([&] { return poster.heldModifierKeys().isEmpty(); }, 15000));
    }

    // With Control and Caps Lock swapped, Control sits where Caps Lock was: Copy and Paste still
    // work, no letter is typed and Caps Lock is not toggled.
    void commandsFollowAMovedControl()
    {
        QVERIFY(QProcess::execute(QStringLiteral("setxkbmap"),
                                  {QStringLiteral("-layout"), QStringLiteral("us"), QStringLiteral("-option"),
                                   QStringLiteral("ctrl:swapcaps")})
                == 0);
        TargetApp target;
        QVERIFY(target.start());
        QVERIFY(target.setText(QStringLiteral("line"), QStringLiteral("teh cat")));
        QVERIFY(target.command("focus line"));
        QVERIFY(target.waitForFocus(QStringLiteral("line")));
        Pasteboard &board = Pasteboard::system();
        CommandKeystrokes keys = systemKeystrokes();
        const qint64 before = board.changeCount();
        QVERIFY(QCoro::waitFor(keys.send({EditingStep::selectAll, EditingStep::copy, EditingStep::collapse})));
        QVERIFY(spinUntil([&] { return board.changeCount() != before; }));
        QCOMPARE(QCoro::waitFor(board.readString()), std::optional<QString>(QStringLiteral("teh cat")));

        board.write({{QStringLiteral("text/plain"), QByteArrayLiteral("the cat")}});
        QVERIFY(QCoro::waitFor(keys.send({EditingStep::selectAll, EditingStep::paste})));
        QVERIFY(target.waitForText(QStringLiteral("line"), QStringLiteral("the cat")));
        QTest::qWait(200);
        QCOMPARE(target.history().last(), QStringLiteral("line: the cat"));
        Display *display = XOpenDisplay(nullptr);
        QVERIFY(display);
        XKeyboardState state{};
        XGetKeyboardControl(display, &state);
        XCloseDisplay(display);
        QCOMPARE(state.led_mask & 1u, 0ul); // Caps Lock off
        QVERIFY(QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("-option")}) == 0);
    }

    void secureInputFollowsAnotherClientsGrab()
    {
        SecureInput &secure = SecureInput::system();
        QVERIFY(!secure.isActive());
        QProcess grabber;
        grabber.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        grabber.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--grab")});
        QVERIFY(grabber.waitForStarted());
        QVERIFY(spinUntil([&] { return grabber.canReadLine() || grabber.waitForReadyRead(10); }));
        QVERIFY(secure.isActive());
        QVERIFY(KeyboardLayoutDiagnostics::isSecureInputActive(secure));
        // Only another client's grab counts, and asking never took one of ours: a window that has
        // the focus sees no focus change while the question is asked.
        grabber.kill();
        grabber.waitForFinished(2000);
        QVERIFY(spinUntil([&] { return !secure.isActive(); }, 15000));
        KeyRecorder recorder;
        recorder.resize(100, 50);
        recorder.show();
        recorder.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&recorder));
        Display *display = XOpenDisplay(nullptr);
        QVERIFY(display);
        XSelectInput(display, Window(recorder.winId()), FocusChangeMask);
        XSync(display, False);
        for (int i = 0; i < 20; ++i)
            QVERIFY(!secure.isActive());
        XSync(display, False);
        int focusEvents = 0;
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            focusEvents += event.type == FocusIn || event.type == FocusOut;
        }
        XCloseDisplay(display);
        QCOMPARE(focusEvents, 0);
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--grab")
        return grabMain(argc, argv);
    QApplication app(argc, argv);
    KeystrokesDesktopTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_keystrokes.moc"
