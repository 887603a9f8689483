#include "ClipboardProbe.h"
#include "TargetApp.h"
#include "Terminal.h"

#include "capture/ChromeAccessibilityReadiness.h"
#include "capture/FocusedTextInputInspector.h"
#include "capture/PasteboardTypes.h"
#include "capture/TextInsertionEngine.h"
#include "core/Clock.h"
#include "core/Sleeper.h"
#include "core/UserDefaults.h"
#include "platform/Accessibility.h"
#include "platform/KeyboardLayout.h"
#include "platform/KeystrokePoster.h"
#include "platform/Pasteboard.h"
#include "platform/SecureInput.h"
#include "platform/Workspace.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <iostream>

using namespace qorvel;
using namespace qorvel::test;
using Context = FocusedElementCorrectionContext;

namespace {

using Formats = ClipboardFormats;



QByteArray pngBytes()
{
    QImage image(5, 4, QImage::Format_ARGB32);
    image.fill(QColor(200, 40, 90, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The real poster, counting what went through it.
class CountingPoster final : public KeystrokePoster {
public:
    int posts = 0;
    QList<uint16_t> heldModifierKeys() override { return KeystrokePoster::system().heldModifierKeys(); }
    quint64 userKeyPresses() override { return KeystrokePoster::system().userKeyPresses(); }
    bool post(const QList<SyntheticKeyEvent> &events) override
    {
        ++posts;
        return KeystrokePoster::system().post(events);
    }
    bool postUnlessUserTyped(const QList<SyntheticKeyEvent> &events, quint64 seen) override
    {
        ++posts;
        return KeystrokePoster::system().postUnlessUserTyped(events, seen);
    }
    bool typeText(const QString &text, std::optional<quint64> seen) override
    {
        return KeystrokePoster::system().typeText(text, seen);
    }
};

// The stand-in for the correction service.
QString corrector(QString text) { return text.replace(QStringLiteral("teh"), QStringLiteral("the")); }

} // namespace

class TextInsertionDesktopTest : public QObject {
    Q_OBJECT

    TargetApp m_target;
    UserDefaults m_defaults;
    CountingPoster m_poster;
    std::unique_ptr<ChromeAccessibilityReadiness> m_readiness;
    std::unique_ptr<TextInsertionEngine> m_engine;
    Formats m_userClipboard{{QStringLiteral("text/plain"), QByteArrayLiteral("the user's own clipboard")},
                            {QStringLiteral("image/png"), pngBytes()}};
    // The user's clipboard as another program reads it (X adds the text's other names).
    std::optional<Formats> m_before;

    // The user's clipboard, owned by this process (without a clipboard manager it dies with its owner).
    bool ownUserClipboard()
    {
        auto *mime = new QMimeData;
        for (auto it = m_userClipboard.cbegin(); it != m_userClipboard.cend(); ++it)
            mime->setData(it.key(), it.value());
        QApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
        return spinUntil([] { return QCoro::waitFor(Pasteboard::system().readTypes()).contains(QStringLiteral("image/png")); });
    }

    // Focuses a field and waits until the accessibility bus reports it as `context`.
    bool focusField(const QByteArray &field, Context context)
    {
        if (!m_target.command("focus " + field) || !m_target.waitForFocus(QString::fromLatin1(field)))
            return false;
        FocusedTextInputInspector inspector(Accessibility::system(), UptimeClock::system());
        return spinUntil(
            [&] {
                const auto app = Workspace::system().frontmostApplication();
                if (!app || app->processIdentifier != m_target.pid())
                    return false;
                const auto inspection = inspector.inspection(*app);
                return inspection && inspection->context == context;
            },
            8000);
    }

    // A capture now ends as a secure field, with no keystroke and the clipboard untouched.
    void refusedAsSecureFieldWithoutAKeystroke()
    {
        const int posts = m_poster.posts;
        const qint64 count = Pasteboard::system().changeCount();

        const auto result = QCoro::waitFor(m_engine->captureTarget());
        QVERIFY(result.asFailure());
        QCOMPARE(TextCaptureFailureReasons::rawValue(result.asFailure()->detail.reason), QStringLiteral("secure_field"));
        QCOMPARE(result.asFailure()->kind, TextCorrectionCaptureFailure::secureTextField);
        QCOMPARE(m_poster.posts, posts);
        QCOMPARE(Pasteboard::system().changeCount(), count);
        QCOMPARE(readClipboardByAnotherClient(), m_before);
    }

    bool clipboardIsTheUsers()
    {
        // The restore runs after the paste's delay (at most 1 s): wait for it, then ask another client.
        spinUntil([] { return !QCoro::waitFor(Pasteboard::system().readTypes()).contains(PasteboardTypes::transientMarker()); }, 3000);
        return readClipboardByAnotherClient() == m_before;
    }

private Q_SLOTS:
    void initTestCase()
    {
        Accessibility::system(); // listens for focus events from now on
        QVERIFY(m_target.start());
        QVERIFY(focusWindowOf(m_target.pid()));
        m_readiness = std::make_unique<ChromeAccessibilityReadiness>(Accessibility::system(), Workspace::system(),
                                                                     UptimeClock::system(),
                                                                     Sleeper::system(), m_defaults);
        m_engine = std::make_unique<TextInsertionEngine>(
            [] { return PhysicalKeyboardLayout::automatic; },
            TextInsertionEngine::Dependencies{Pasteboard::system(), Pasteboard::primarySelection(), m_poster,
                                              KeyboardLayout::system(),
                                              Workspace::system(), *m_readiness, SecureInput::system(), Sleeper::system(),
                                              UptimeClock::system(),
                                              qint32(QCoreApplication::applicationPid())});
    }

    void init()
    {
        QVERIFY(ownUserClipboard());
        m_before = readClipboardByAnotherClient();
        QVERIFY(m_before);
        for (auto it = m_userClipboard.cbegin(); it != m_userClipboard.cend(); ++it)
            QCOMPARE(m_before->value(it.key()), it.value());
    }

    void capturesCorrectsAndRestoresTheClipboard_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("selection");
        QTest::addColumn<QString>("captured");
        QTest::addColumn<QString>("expected");
        QTest::newRow("selection") << QByteArray("line") << "I saw teh cat and teh dog" << QByteArray("select line 6 7")
                                   << "teh cat" << "I saw the cat and teh dog";
        QTest::newRow("whole field") << QByteArray("editor") << "teh cat\nsat on teh mat"
                                     << QByteArray("cursor editor 3") << "teh cat\nsat on teh mat"
                                     << "the cat\nsat on the mat";
    }
    void capturesCorrectsAndRestoresTheClipboard()
    {
        QFETCH(QByteArray, field);
        QFETCH(QString, text);
        QFETCH(QByteArray, selection);
        QFETCH(QString, captured);
        QFETCH(QString, expected);
        QVERIFY(m_target.setText(QString::fromLatin1(field), text));
        QVERIFY(focusField(field, Context::textInput));
        QVERIFY(m_target.command(selection));

        const auto result = QCoro::waitFor(m_engine->captureTarget());
        QVERIFY2(result.isTarget(), result.asFailure()
                     ? qPrintable(TextCaptureFailureReasons::rawValue(result.asFailure()->detail.reason))
                     : "");
        const TextCorrectionTarget target = *result.asTarget();
        QCOMPARE(target.text, captured);
        QCOMPARE(target.appPID, qint32(m_target.pid()));
        QCOMPARE(target.captureMode(), field == "line" ? QStringLiteral("selection") : QStringLiteral("full_field"));
        QCOMPARE(readClipboardByAnotherClient(), m_before); // back at once after the capture

        const auto applied = QCoro::waitFor(m_engine->applyCorrection(target, corrector(target.text)));
        QCOMPARE(applied, TextCorrectionApplicationResult::applied);
        QVERIFY(m_target.waitForText(QString::fromLatin1(field), expected));
        QVERIFY(clipboardIsTheUsers());
    }

    void editedFieldIsNotOverwritten()
    {
        QVERIFY(m_target.setText(QStringLiteral("editor"), QStringLiteral("teh first draft")));
        QVERIFY(focusField("editor", Context::textInput));
        QVERIFY(m_target.command("cursor editor 0"));
        const auto result = QCoro::waitFor(m_engine->captureTarget());
        QVERIFY(result.isTarget());

        // The user keeps typing while the correction is computed.
        QVERIFY(m_target.setText(QStringLiteral("editor"), QStringLiteral("teh second draft")));
        const auto applied = QCoro::waitFor(m_engine->applyCorrection(*result.asTarget(), QStringLiteral("the first draft")));
        QCOMPARE(applied, TextCorrectionApplicationResult::selectedTextChanged);
        QCOMPARE(TextCorrectionApplicationResults::diagnosticReason(applied), QStringLiteral("verification_text_differs"));
        QTest::qWait(300);
        QCOMPARE(m_target.text(QStringLiteral("editor")), QStringLiteral("teh second draft"));
        QVERIFY(clipboardIsTheUsers());
    }

    // "ru" alone has no Latin letters: no application takes a Control keystroke there for Copy, so
    // the capture says so (not "place the cursor") and sends nothing.
    void layoutWithoutLatinLettersIsNamedWithoutAKeystroke()
    {
        QVERIFY(m_target.setText(QStringLiteral("editor"), QStringLiteral("teh cat")));
        QVERIFY(focusField("editor", Context::textInput));
        QVERIFY(setKeyboardLayout(QStringLiteral("ru")));
        const int posts = m_poster.posts;
        const qint64 count = Pasteboard::system().changeCount();
        const auto result = QCoro::waitFor(m_engine->captureTarget());
        QVERIFY(setKeyboardLayout(QStringLiteral("us")));
        QVERIFY(result.asFailure());
        QCOMPARE(result.asFailure()->kind, TextCorrectionCaptureFailure::keyboardLayoutUnsupported);
        QCOMPARE(m_poster.posts, posts);
        QCOMPARE(Pasteboard::system().changeCount(), count);
        QCOMPARE(m_target.text(QStringLiteral("editor")), QStringLiteral("teh cat"));
    }

    // A password prompt holding the keyboard would receive every key we send: the capture is refused
    // as a secure field before the first one, and the poster itself sends nothing while it lasts.
    void keyboardGrabIsASecureField()
    {
        QVERIFY(m_target.setText(QStringLiteral("line"), QStringLiteral("hunter2 teh")));
        QVERIFY(focusField("line", Context::textInput));
        QVERIFY(m_target.command("grab line"));
        QVERIFY(spinUntil([] { return SecureInput::system().isActive(); }, 15000));
        refusedAsSecureFieldWithoutAKeystroke();
        if (QTest::currentTestFailed())
            return;
        // Even asked directly, no key reaches the grabbing window.
        QTest::ignoreMessage(QtWarningMsg, "Another program holds the keyboard: no keystroke sent");
        QVERIFY(!KeystrokePoster::system().post({{ModifierKey::control, true}, {0, true}, {0, false},
                                                 {ModifierKey::control, false}, {11, true}, {11, false}}));
        QTest::qWait(200);
        QCOMPARE(m_target.text(QStringLiteral("line")), QStringLiteral("hunter2 teh"));
        QCOMPARE(m_target.history().last(), QStringLiteral("line: hunter2 teh"));
        QVERIFY(m_target.command("ungrab line"));
        QVERIFY(spinUntil([] { return !SecureInput::system().isActive(); }, 15000));
    }

    // Our own popup (the menu-bar popover, open while the user triggers in another application) holds
    // the keyboard too: it is no password prompt. It gives way, and the field is captured.
    void ownPopupIsNotASecureField()
    {
        QVERIFY(m_target.setText(QStringLiteral("line"), QStringLiteral("teh popover")));
        QVERIFY(focusField("line", Context::textInput));
        QWidget popup(nullptr, Qt::Popup);
        popup.resize(200, 100);
        popup.show();
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        QVERIFY(!SecureInput::system().isActive());
        QVERIFY(!popup.isVisible());
        const auto result = QCoro::waitFor(m_engine->captureTarget());
        QVERIFY(result.isTarget());
        QCOMPARE(result.asTarget()->text, QStringLiteral("teh popover"));
        QVERIFY(clipboardIsTheUsers());
    }

    // A terminal is never sent a key it would pass to its program (a trap on SIGINT stays empty): its
    // selection is read where it is, a single line is pasted at the prompt and reported so (xterm's
    // from the primary selection, which it has back afterwards), and lines are never pasted.
    void terminals_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("promptLine");
        for (const QString &program : {QStringLiteral("lxterminal"), QStringLiteral("xterm")}) {
            const QByteArray name = program.toLatin1();
            QTest::newRow(name + ", nothing selected") << program << "none" << "terminal" << "";
            QTest::newRow(name + ", one word") << program << "word" << "inserted" << "the";
            QTest::newRow(name + ", several lines") << program << "lines" << "terminal_line_break" << "";
        }
    }
    void terminals()
    {
        QFETCH(QString, program);
        QFETCH(QString, selection);
        QFETCH(QString, outcome);
        QFETCH(QString, promptLine);
        Terminal terminal(program);
        QVERIFY(terminal.start());
        if (selection == QLatin1String("word"))
            QVERIFY(terminal.selectWord());
        else if (selection == QLatin1String("lines"))
            QVERIFY(terminal.selectLines());
        // Until the terminal offers the whole selection: a loaded terminal may own it, blank, while
        // the drag is still on its way.
        if (selection != QLatin1String("none"))
            QVERIFY(spinUntil(
                [] {
                    const auto selected = QCoro::waitFor(Pasteboard::system().readFocusedSelection());
                    return selected && !selected->trimmed().isEmpty();
                },
                10000));
        const int posts = m_poster.posts;

        const auto result = QCoro::waitFor(m_engine->captureTarget());
        QCOMPARE(m_poster.posts, posts); // not one key
        if (outcome != QLatin1String("inserted")) {
            // Refused before anything is sent to be corrected: it could not be pasted.
            QVERIFY(result.asFailure());
            QCOMPARE(TextCaptureFailureReasons::rawValue(result.asFailure()->detail.reason), outcome);
        } else {
            QVERIFY2(result.isTarget(), result.asFailure()
                         ? qPrintable(TextCaptureFailureReasons::rawValue(result.asFailure()->detail.reason))
                         : "");
            const TextCorrectionTarget target = *result.asTarget();
            QVERIFY(target.isTerminal);
            const auto applied = QCoro::waitFor(m_engine->applyCorrection(target, corrector(target.text)));
            QCOMPARE(target.text, QStringLiteral("teh"));
            QCOMPARE(applied, TextCorrectionApplicationResult::insertedAtCursor);
            QVERIFY(TextCorrectionApplicationResults::successNotice(applied));
            QCOMPARE(m_poster.posts, posts + 1);
            QVERIFY(clipboardIsTheUsers());
            spinUntil([] { return false; }, int(TextInsertionEngine::selectionPasteRestoreDelay * 1000) + 200);
            QCOMPARE(readPrimarySelectionByAnotherClient(), std::optional<QString>(QStringLiteral("teh")));
        }
        QTest::qWait(300);
        QVERIFY(terminal.pressReturn());
        QCOMPARE(terminal.readLine().value_or(QStringLiteral("<none>")), promptLine);
        QVERIFY(!terminal.interrupted());
    }

    void passwordFieldIsRefusedWithoutAKeystroke()
    {
        QVERIFY(m_target.setText(QStringLiteral("password"), QStringLiteral("hunter2 teh")));
        QVERIFY(focusField("password", Context::secureTextInput));
        refusedAsSecureFieldWithoutAKeystroke();
    }
};

int main(int argc, char **argv)
{
    if (isClipboardHelperInvocation(argc, argv))
        return clipboardHelperMain(argc, argv);
    QApplication app(argc, argv);
    TextInsertionDesktopTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_text_insertion.moc"
