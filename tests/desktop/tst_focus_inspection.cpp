#include "capture/FocusedTextInputInspector.h"
#include "capture/FullFieldCapturePolicy.h"
#include "platform/Accessibility.h"
#include "platform/Workspace.h"
#include "ClipboardProbe.h"
#include "Mousepad.h"
#include "TargetApp.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <csignal>

using namespace qorvel;
using namespace qorvel::test;
using Context = FocusedElementCorrectionContext;
using Selection = FocusedTextSelectionState;

class FocusInspectionTest : public QObject {
    Q_OBJECT

    TargetApp m_target;

    // The frontmost application, once it is `pid`.
    std::optional<RunningApplication> frontmost(qint64 pid)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 5000) {
            const auto app = Workspace::system().frontmostApplication();
            if (app && app->processIdentifier == pid)
                return app;
            QTest::qWait(50);
        }
        return Workspace::system().frontmostApplication();
    }

    // Inspects until the answer is `expected` (focus events and the renderer take a moment), then
    // returns the last answer.
    std::optional<FocusedTextInputInspection> inspectUntil(const FocusedTextInputInspection &expected)
    {
        FocusedTextInputInspector inspector(Accessibility::system(), UptimeClock::system());
        std::optional<FocusedTextInputInspection> last;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 5000) {
            const auto app = Workspace::system().frontmostApplication();
            if (app) {
                last = inspector.inspection(*app);
                if (last == expected)
                    break;
            }
            QTest::qWait(100);
        }
        return last;
    }

private Q_SLOTS:
    void initTestCase()
    {
        Accessibility::system(); // listens for focus events from now on
        QVERIFY(m_target.start());
        QVERIFY(focusWindowOf(m_target.pid()));
    }

    void frontmostApplicationIsTheTarget()
    {
        const auto app = frontmost(m_target.pid());
        QVERIFY(app);
        QCOMPARE(app->processIdentifier, qint32(m_target.pid()));
        QVERIFY(app->launchDate);
        QVERIFY(app->bundleIdentifier && !app->bundleIdentifier->isEmpty());
        QVERIFY(app->executablePath && app->executablePath->endsWith(QStringLiteral("qorvel_test_target")));
        QVERIFY(Workspace::system().isRunning(app->processIdentifier, app->launchDate));
        QVERIFY(!Workspace::system().isRunning(app->processIdentifier, *app->launchDate + 1));
        QVERIFY(!FullFieldCapturePolicy::isTerminal(app->bundleIdentifier));
    }

    // The answer follows the focus at once, with no second look: right after the focus moved to
    // another program's window, back, and after that window closed.
    void frontmostFollowsTheFocusAtOnce()
    {
        QVERIFY(frontmost(m_target.pid()));
        qint64 otherPid = 0;
        {
            Mousepad other;
            QVERIFY(other.start(QStringLiteral("another program")));
            otherPid = other.pid();
            QVERIFY(focusWindowOf(otherPid));
            auto app = Workspace::system().frontmostApplication();
            QVERIFY(app);
            QCOMPARE(app->processIdentifier, qint32(otherPid));
            QVERIFY(focusWindowOf(m_target.pid()));
            app = Workspace::system().frontmostApplication();
            QVERIFY(app);
            QCOMPARE(app->processIdentifier, qint32(m_target.pid()));
            QVERIFY(focusWindowOf(otherPid));
            QCOMPARE(Workspace::system().frontmostApplication()->processIdentifier, qint32(otherPid));
        }
        // Its window is gone with it: never answered again.
        QVERIFY(focusWindowOf(m_target.pid()));
        const auto app = Workspace::system().frontmostApplication();
        QVERIFY(app);
        QCOMPARE(app->processIdentifier, qint32(m_target.pid()));
    }

    void passwordFieldIsSecure()
    {
        QVERIFY(m_target.setText(QStringLiteral("password"), QStringLiteral("hunter2")));
        QVERIFY(m_target.command("focus password"));
        QVERIFY(m_target.waitForFocus(QStringLiteral("password")));
        const FocusedTextInputInspection expected{Context::secureTextInput, Selection::unknown};
        QCOMPARE(inspectUntil(expected), expected);
    }

    void textFieldsReportTheirSelection_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("line edit") << "line";
        QTest::newRow("multi-line editor") << "editor";
    }
    void textFieldsReportTheirSelection()
    {
        QFETCH(QString, field);
        QVERIFY(m_target.setText(field, QStringLiteral("teh quick brown fox")));
        QVERIFY(m_target.command("focus " + field.toUtf8()));
        QVERIFY(m_target.waitForFocus(field));
        QVERIFY(m_target.command("cursor " + field.toUtf8() + " 3"));
        const FocusedTextInputInspection none{Context::textInput, Selection::empty};
        QCOMPARE(inspectUntil(none), none);

        QVERIFY(m_target.command("select " + field.toUtf8() + " 4 5"));
        const FocusedTextInputInspection some{Context::textInput, Selection::nonEmpty};
        QCOMPARE(inspectUntil(some), some);
    }

    // After a paste, the field is only compared with what it should hold; a correction pasted in
    // beside the text it replaces has that text taken out again.
    void fieldIsComparedAndTakenOutOf_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("Qt line edit") << "line";
        QTest::newRow("Qt multi-line editor") << "editor";
        QTest::newRow("GTK text view (mousepad)") << "mousepad";
        QTest::newRow("password field: never read") << "password";
    }
    void fieldIsComparedAndTakenOutOf()
    {
        QFETCH(QString, field);
        const QString doubled = QStringLiteral("teh caf\u00e9 satthe caf\u00e9 sat");
        Mousepad mousepad;
        qint64 pid = m_target.pid();
        if (field == QLatin1String("mousepad")) {
            QVERIFY(mousepad.start(doubled));
            pid = mousepad.pid();
        } else {
            QVERIFY(focusWindowOf(m_target.pid()));
            QVERIFY(m_target.setText(field, doubled));
            QVERIFY(m_target.command("focus " + field.toUtf8()));
            QVERIFY(m_target.waitForFocus(field));
        }
        Accessibility &ax = Accessibility::system();
        std::optional<AXElement> element;
        QVERIFY(spinUntil(
            [&] {
                element = ax.elementAttribute(ax.applicationElement(qint32(pid)), QStringLiteral("AXFocusedUIElement"));
                return element && !element->isNull();
            },
            5000));
        if (field == QLatin1String("password")) {
            QCOMPARE(ax.textEquals(*element, std::nullopt, doubled), std::optional<bool>());
            return;
        }
        QCOMPARE(ax.characterCount(*element), std::optional<qint64>(24));
        QCOMPARE(ax.textEquals(*element, std::nullopt, doubled), std::optional<bool>(true));
        QCOMPARE(ax.textEquals(*element, std::nullopt, QStringLiteral("the caf\u00e9 sat")), std::optional<bool>(false));
        // Offsets count characters: the range after the accented letter is where it should be.
        QCOMPARE(ax.textEquals(*element, AXTextRange{12, 12}, QStringLiteral("the caf\u00e9 sat")), std::optional<bool>(true));
        QVERIFY(ax.deleteText(*element, AXTextRange{0, 12}));
        QVERIFY(spinUntil([&] { return ax.textEquals(*element, std::nullopt, QStringLiteral("the caf\u00e9 sat")) == true; }));
        if (field == QLatin1String("mousepad"))
            QCOMPARE(mousepad.savedText(), std::optional<QString>(QStringLiteral("the caf\u00e9 sat")));
        else
            QVERIFY(m_target.waitForText(field, QStringLiteral("the caf\u00e9 sat"), 5000));
    }

    // A stopped application answers nothing: the inspection gives up within its budget instead of
    // blocking, and reports no answer rather than a guess.
    void stoppedApplicationGivesNoInspection()
    {
        QVERIFY(m_target.command("focus line"));
        QVERIFY(m_target.waitForFocus(QStringLiteral("line")));
        const auto app = frontmost(m_target.pid());
        QVERIFY(app);
        QVERIFY(inspectUntil({Context::textInput, Selection::empty}));
        FocusedTextInputInspector inspector(Accessibility::system(), UptimeClock::system());
        QCOMPARE(::kill(pid_t(m_target.pid()), SIGSTOP), 0);
        QElapsedTimer timer;
        timer.start();
        const auto inspection = inspector.inspection(*app);
        const qint64 elapsed = timer.elapsed();
        ::kill(pid_t(m_target.pid()), SIGCONT);
        QCOMPARE(inspection, std::nullopt);
        QVERIFY2(elapsed < 2500, qPrintable(QString::number(elapsed)));
        QVERIFY(inspectUntil({Context::textInput, Selection::empty})); // answers again once resumed
    }

    // With the session's accessibility on (as "Allow" leaves it), the renderer request reaches a
    // registered application; an application not on the bus is worth another try later.
    void enhancedInterfaceRequest()
    {
        QProcess set;
        set.start(QStringLiteral("dbus-send"), {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                                                QStringLiteral("--dest=org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                QStringLiteral("org.freedesktop.DBus.Properties.Set"),
                                                QStringLiteral("string:org.a11y.Status"), QStringLiteral("string:IsEnabled"),
                                                QStringLiteral("variant:boolean:true")});
        QVERIFY(set.waitForFinished(5000) && set.exitCode() == 0);
        QCOMPARE(Accessibility::system().requestEnhancedUserInterface(qint32(m_target.pid()), 1.0), AXError::success);
        QCOMPARE(Accessibility::system().requestEnhancedUserInterface(999999, 1.0), AXError::cannotComplete);
    }

    void xtermIsATerminal()
    {
        QProcess xterm;
        xterm.start(QStringLiteral("xterm"), {QStringLiteral("-e"), QStringLiteral("sleep"), QStringLiteral("30")});
        QVERIFY(xterm.waitForStarted());
        QVERIFY(focusWindowOf(xterm.processId()));
        const auto app = frontmost(xterm.processId());
        QVERIFY(app);
        QCOMPARE(app->processIdentifier, qint32(xterm.processId()));
        QVERIFY2(FullFieldCapturePolicy::isTerminal(app->bundleIdentifier),
                 qPrintable(app->bundleIdentifier.value_or(QStringLiteral("none"))));
        QVERIFY(!FullFieldCapturePolicy::shouldAttempt(Context::textInput, app->bundleIdentifier));
        xterm.terminate();
        xterm.waitForFinished(3000);
        QVERIFY(focusWindowOf(m_target.pid()));
    }
};

QTEST_GUILESS_MAIN(FocusInspectionTest)
#include "tst_focus_inspection.moc"
