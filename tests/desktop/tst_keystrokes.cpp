#include "ClipboardProbe.h"
#include "DesktopProgram.h"
#include "Mousepad.h"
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
#include "platform/linux/LinuxAdapters.h"

#include <QApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>

#include <signal.h>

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

// Helper mode of this executable: types each argument as one text, tells how each went, and keeps its
// spare keys until its input closes (a clean exit) or it is killed.
int typeMain(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    KeystrokePoster &poster = KeystrokePoster::system();
    for (int i = 2; i < argc; ++i)
        std::cout << "typed " << poster.typeText(QString::fromUtf8(argv[i]), std::nullopt) << std::endl;
    std::cout << "done" << std::endl;
    std::string line;
    std::getline(std::cin, line);
    return 0;
}

// That helper, in a process of its own: a poster that exits or crashes without ending this test.
class TypingHelper {
public:
    ~TypingHelper() { finish(); }
    bool start(const QStringList &texts)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.TextInsertion.debug=true"));
        m_process.setProcessEnvironment(env);
        m_process.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--type")} + texts);
        return m_process.waitForStarted();
    }
    // Until it typed every text, or waits for the application to take in the keys it gave characters.
    bool waitsOrDone()
    {
        return spinUntil([this] {
            read();
            return m_out.contains("done") || m_err.contains("Waiting for the focused application");
        });
    }
    // How each text went, once all were typed.
    std::optional<QList<bool>> typed()
    {
        if (!spinUntil([this] { return read(), m_out.contains("done"); }, 30000))
            return std::nullopt;
        QList<bool> typed;
        for (const QByteArray &line : m_out.split('\n'))
            if (line.startsWith("typed "))
                typed.append(line.endsWith('1'));
        return typed;
    }
    void finish()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            crash();
    }
    // What it said, for a failure's message.
    QByteArray said() const { return m_out + m_err; }
    void crash()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    void read()
    {
        m_out += m_process.readAllStandardOutput();
        m_err += m_process.readAllStandardError();
    }
    QProcess m_process;
    QByteArray m_out;
    QByteArray m_err;
};

// A process that takes no event until this ends: an application far behind on a loaded machine.
class Stopped {
public:
    explicit Stopped(qint64 pid) : m_pid(pid) { ::kill(pid_t(m_pid), SIGSTOP); }
    ~Stopped() { ::kill(pid_t(m_pid), SIGCONT); }
    Stopped(const Stopped &) = delete;
    Stopped &operator=(const Stopped &) = delete;

private:
    qint64 m_pid;
};

// Every keycode's keysyms as the server holds them now.
QMap<int, QList<KeySym>> keymap()
{
    QMap<int, QList<KeySym>> keys;
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return keys;
    int min = 8, max = 255, width = 0;
    XDisplayKeycodes(display, &min, &max);
    KeySym *syms = XGetKeyboardMapping(display, KeyCode(min), max - min + 1, &width);
    for (int kc = min; syms && kc <= max; ++kc)
        keys.insert(kc, QList<KeySym>(syms + (kc - min) * width, syms + (kc - min + 1) * width));
    if (syms)
        XFree(syms);
    XCloseDisplay(display);
    return keys;
}

// Keycodes that give nothing: what a poster can give characters to.
int unusedKeycodes()
{
    const auto keys = keymap();
    return int(std::count_if(keys.cbegin(), keys.cend(), [](const QList<KeySym> &syms) {
        return std::all_of(syms.cbegin(), syms.cend(), [](KeySym s) { return s == NoSymbol; });
    }));
}

// The keycodes that give `name`'s keysym and nothing else, as a spare key given that character does.
QList<int> keysGiving(const char *name)
{
    const KeySym wanted = XStringToKeysym(name);
    QList<int> giving;
    if (wanted == NoSymbol)
        return giving;
    const auto keys = keymap();
    for (auto it = keys.cbegin(); it != keys.cend(); ++it)
        if (it->contains(wanted) && std::all_of(it->cbegin(), it->cend(), [&](KeySym s) { return s == wanted || s == NoSymbol; }))
            giving.append(it.key());
    return giving;
}

// An application with a focused empty field, read back as its user sees it.
class TypedApplication {
public:
    virtual ~TypedApplication() = default;
    virtual bool start() = 0;
    // The process that takes the application's keys.
    virtual qint64 pid() const = 0;
    // Waits until the field reads `expected`; `read` is what it read last.
    virtual bool reads(const QString &expected, QString &read) = 0;
};

class QtField final : public TypedApplication {
public:
    bool start() override { return m_target.startWithLine({}); }
    qint64 pid() const override { return m_target.pid(); }
    bool reads(const QString &expected, QString &read) override
    {
        const bool same = m_target.waitForText(QStringLiteral("line"), expected);
        read = m_target.text(QStringLiteral("line"));
        return same;
    }

private:
    TargetApp m_target;
};

class GtkEditor final : public TypedApplication {
public:
    bool start() override { return m_editor.start({}); }
    qint64 pid() const override { return m_editor.pid(); }
    bool reads(const QString &expected, QString &read) override
    {
        return spinUntil([&] { return (read = m_editor.savedText(1000).value_or(QString())) == expected; });
    }

private:
    Mousepad m_editor;
};

// xterm with a program that writes the lines it reads into a file; xterm answers no ping. Keys
// typed before the program reads wait in the terminal's line, as a user's typeahead does.
class Xterm final : public TypedApplication {
public:
    bool start() override
    {
        QProcess &process = m_program.process();
        process.start(QStringLiteral("xterm"), {QStringLiteral("-geometry"), QStringLiteral("80x24+0+0"), QStringLiteral("-e"),
                                                QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("exec cat > \"$0\""), path()});
        if (!process.waitForStarted(10000))
            return false;
        m_pid = process.processId();
        const auto window = windowOf(m_pid);
        return window && xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), *window});
    }
    qint64 pid() const override { return m_pid; }
    bool reads(const QString &expected, QString &read) override
    {
        if (!xdotool({QStringLiteral("key"), QStringLiteral("Return")}))
            return false;
        return spinUntil([&] {
            QFile file(path());
            read = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
            return read == expected + QLatin1Char('\n');
        });
    }

private:
    QString path() const { return m_dir.filePath(QStringLiteral("typed")); }
    QTemporaryDir m_dir;
    DesktopProgram m_program;
    qint64 m_pid = 0;
};

// Chromium's own editing: a contenteditable paragraph filling the page that, once focused, shows its
// text in the window's title.
class ChromiumField final : public TypedApplication {
public:
    bool start() override
    {
        QFile page(m_dir.filePath(QStringLiteral("page.html")));
        if (!page.open(QIODevice::WriteOnly))
            return false;
        page.write("<!doctype html><title>-</title>"
                   "<div id=f contenteditable=true style='position:fixed;inset:0'></div><script>"
                   "const f = document.getElementById('f');"
                   "const show = () => { document.title = '[' + f.innerText + ']'; };"
                   "f.addEventListener('input', show); f.addEventListener('focus', show);</script>");
        page.close();
        QProcess &process = m_program.process();
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(QStringLiteral("chromium"),
                      {QStringLiteral("--no-sandbox"), QStringLiteral("--no-first-run"),
                       QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
                       QStringLiteral("--disable-sync"), QStringLiteral("--user-data-dir=") + m_dir.filePath(QStringLiteral("profile")),
                       QStringLiteral("--window-position=0,0"), QStringLiteral("--window-size=600,400"), page.fileName()});
        if (!process.waitForStarted(10000))
            return false;
        m_pid = process.processId();
        m_window = windowOf(m_pid).value_or(QString());
        if (m_window.isEmpty() || !spinUntil([this] { return title() == QLatin1String("-"); }, 60000)
            || !xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), m_window}))
            return false;
        // A click in the page puts the keyboard there, wherever the browser put it while starting.
        return spinUntil([this] {
            xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), m_window, QStringLiteral("300"),
                     QStringLiteral("250"), QStringLiteral("click"), QStringLiteral("1")});
            return spinUntil([this] { return title() == QLatin1String("[]"); }, 1000);
        });
    }
    qint64 pid() const override { return m_pid; }
    bool reads(const QString &expected, QString &read) override
    {
        return spinUntil([&] { return (read = title()) == QLatin1Char('[') + expected + QLatin1Char(']'); });
    }

private:
    QString title() const
    {
        QProcess name;
        name.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), m_window});
        if (!name.waitForFinished(5000))
            return {};
        const QString title = QString::fromUtf8(name.readAllStandardOutput()).trimmed();
        return title.left(title.lastIndexOf(QLatin1String(" - Chromium")));
    }

    QTemporaryDir m_dir;
    DesktopProgram m_program;
    qint64 m_pid = 0;
    QString m_window;
};

std::unique_ptr<TypedApplication> typedApplication(const QString &name)
{
    if (name == QLatin1String("qt"))
        return std::make_unique<QtField>();
    if (QStandardPaths::findExecutable(name).isEmpty())
        return nullptr;
    if (name == QLatin1String("mousepad"))
        return std::make_unique<GtkEditor>();
    if (name == QLatin1String("xterm"))
        return std::make_unique<Xterm>();
    return std::make_unique<ChromiumField>();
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

    // Characters the layout lacks, typed in a row while the application is far behind (it takes the
    // keys seconds later, as on a loaded machine): each reaches it as it was typed, also where a
    // spare key just given a character is pressed at once (Chromium) and where the application
    // answers no ping (xterm).
    void spareKeysReachALaggingApplication_data()
    {
        QTest::addColumn<QString>("application");
        QTest::newRow("Qt") << "qt";
        QTest::newRow("GTK") << "mousepad";
        QTest::newRow("xterm") << "xterm";
        QTest::newRow("Chromium") << "chromium";
    }
    void spareKeysReachALaggingApplication()
    {
        QFETCH(QString, application);
        const auto typedInto = typedApplication(application);
        if (!typedInto)
            QSKIP("not installed (scripts/test installs it)");
        QVERIFY(setKeyboardLayout(QStringLiteral("de")));
        QVERIFY(typedInto->start());
        const QStringList texts{QStringLiteral("„hello“"), QStringLiteral(" — "), QStringLiteral("АБВГ"),
                                QStringLiteral("ДЕЁЖЗ")};
        TypingHelper helper;
        {
            const Stopped lagging(typedInto->pid());
            QVERIFY(helper.start(texts));
            QVERIFY(helper.waitsOrDone());
        }
        QVERIFY2(helper.typed() == QList<bool>(texts.size(), true), helper.said().constData());
        QString read;
        QVERIFY2(typedInto->reads(texts.join(QString()), read), qPrintable(read));
    }

    // More characters the layout lacks than there are unused keycodes: a spare key is given another
    // character once the application it was typed into read it; one that answers no ping keeps its
    // keys for their hold, and a text that needs one more is refused whole.
    void spareKeysRunOutOnlyWhileUnread_data()
    {
        QTest::addColumn<QString>("application");
        QTest::addColumn<bool>("secondTyped");
        QTest::newRow("Qt") << "qt" << true;
        QTest::newRow("xterm") << "xterm" << false;
    }
    void spareKeysRunOutOnlyWhileUnread()
    {
        QFETCH(QString, application);
        QFETCH(bool, secondTyped);
        const auto typedInto = typedApplication(application);
        if (!typedInto)
            QSKIP("not installed (scripts/test installs it)");
        QVERIFY(setKeyboardLayout(QStringLiteral("us")));
        QVERIFY(typedInto->start());
        const QString letters = QStringLiteral("АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя");
        const int unused = unusedKeycodes();
        QVERIFY(unused > 0 && unused * 2 <= letters.size());
        const QStringList texts{letters.left(unused), letters.mid(unused, unused)};
        TypingHelper helper;
        QVERIFY(helper.start(texts));
        QVERIFY2(helper.typed() == (QList<bool>{true, secondTyped}), helper.said().constData());
        QString read;
        QVERIFY2(typedInto->reads(secondTyped ? texts.join(QString()) : texts.first(), read), qPrintable(read));
    }

    // A new keymap between two typings takes the spare keys' characters away: they are given again.
    void spareKeysFollowANewKeymap()
    {
        QVERIFY(setKeyboardLayout(QStringLiteral("us")));
        TargetApp target;
        QVERIFY(target.startWithLine({}));
        KeystrokePoster &poster = KeystrokePoster::system();
        QVERIFY(poster.typeText(QStringLiteral("é…"), std::nullopt));
        QVERIFY(target.waitForText(QStringLiteral("line"), QStringLiteral("é…")));
        QVERIFY(setKeyboardLayout(QStringLiteral("us")));
        QVERIFY(poster.typeText(QStringLiteral("é…"), std::nullopt));
        QVERIFY(target.waitForText(QStringLiteral("line"), QStringLiteral("é…é…")));
    }

    // Keys a killed poster left mapped come back at the next start; a running poster keeps its own,
    // and gives them back when it exits.
    void spareKeysLeftByACrashAreGivenBack()
    {
        QVERIFY(setKeyboardLayout(QStringLiteral("us")));
        TargetApp target;
        QVERIFY(target.startWithLine({}));
        TypingHelper running, killed;
        QVERIFY(running.start({QStringLiteral("ø")}));
        QCOMPARE(running.typed(), std::optional(QList<bool>{true}));
        QVERIFY(killed.start({QStringLiteral("ŧŋ")}));
        QCOMPARE(killed.typed(), std::optional(QList<bool>{true}));
        killed.crash();
        QCOMPARE(keysGiving("tslash").size(), 1);
        QCOMPARE(keysGiving("eng").size(), 1);

        makeXTestKeystrokePoster();
        QCOMPARE(keysGiving("tslash"), QList<int>());
        QCOMPARE(keysGiving("eng"), QList<int>());
        QCOMPARE(keysGiving("oslash").size(), 1);
        running.finish();
        QCOMPARE(keysGiving("oslash"), QList<int>());
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--grab")
        return grabMain(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "--type")
        return typeMain(argc, argv);
    // The applications typed into read and show text as UTF-8, as in a user's session.
    qputenv("LC_ALL", "C.UTF-8");
    QApplication app(argc, argv);
    KeystrokesDesktopTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_keystrokes.moc"
