#include "capture/ChromeAccessibilityReadiness.h"
#include "capture/CorrectionTargetGuard.h"
#include "capture/PasteboardCopySession.h"
#include "capture/PasteboardTypes.h"
#include "capture/TextCaptureSelectionLabel.h"
#include "capture/TextInsertionEngine.h"
#include "core/UserDefaults.h"
#include "model/TextCorrectionCaptureResult.h"
#include "FakeAccessibility.h"
#include "FakeKeyboardLayout.h"
#include "FakeKeystrokePoster.h"
#include "FakePasteboard.h"
#include "FakeSecureInput.h"
#include "FakeWorkspace.h"
#include "VirtualTime.h"

#include <QCoroTask>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace qorvel;
using test::FakeAccessibility;
using Reason = TextCaptureFailureReason;
using Kind = TextCorrectionCaptureFailure;
using Result = TextCorrectionApplicationResult;
using Selection = FocusedTextSelectionState;
using OptString = std::optional<QString>;
using OptPid = std::optional<qint32>;
using Invalidation = std::optional<CorrectionTargetGuard::InvalidationReason>;
using OptMs = std::optional<qint64>;

Q_DECLARE_METATYPE(Reason)
Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(Result)
Q_DECLARE_METATYPE(Selection)
Q_DECLARE_METATYPE(OptString)
Q_DECLARE_METATYPE(OptPid)
Q_DECLARE_METATYPE(Invalidation)
Q_DECLARE_METATYPE(OptMs)

namespace {

const qint32 kPid = 4242;
const qint32 kOwnPid = 77;

PasteboardValues userClipboard()
{
    return {{QStringLiteral("text/plain"), QByteArrayLiteral("the user's clipboard")},
            {QStringLiteral("image/png"), QByteArray("\x89PNG\r\n\x1a\n-pixels-", 16)}};
}

PasteboardValues textItem(const QString &text) { return {{QStringLiteral("text/plain"), text.toUtf8()}}; }

// The focused application: a text field with a selection, that answers the keystrokes it receives
// the way an editor does. Copy answers after the scripted delay (none: never), only while something
// is selected; Paste replaces the selection with the clipboard's text.
struct FakeEditor {
    QString text;
    int selectionStart = 0;
    int selectionLength = 0;
    // Answer time of each Copy, in order; the last one repeats.
    QList<std::optional<double>> copyDelays{0.01};
    // With nothing selected, Copy takes the current line and its line break, as kate and many code
    // editors do.
    bool copiesLineWithoutSelection = false;
    // What the n-th Copy puts on the clipboard, when set (else the selection as plain text).
    std::function<PasteboardValues(const QString &selected, int copyIndex)> answer;
    int copies = 0;
    QList<double> copyTimes;
    QStringList keys;
    std::optional<PasteboardValues> pastedItem;
    double pastedAt = -1;

    QString selected() const { return text.mid(selectionStart, selectionLength); }
    void select(int start, int length)
    {
        selectionStart = start;
        selectionLength = length;
    }
};

struct Fixture {
    test::VirtualTime time{1000.0, true};
    test::FakePasteboard pasteboard;
    test::FakePasteboard primary;
    test::FakeKeystrokePoster poster;
    test::FakeKeyboardLayout layout;
    test::FakeWorkspace workspace;
    FakeAccessibility ax;
    UserDefaults defaults;
    test::FakeSecureInput secureInput;
    ChromeAccessibilityReadiness readiness{ax, workspace, time, time, defaults};
    PhysicalKeyboardLayout physical = PhysicalKeyboardLayout::qwerty;
    TextInsertionEngine engine{[this] { return physical; },
                               {pasteboard, primary, poster, layout, workspace, readiness, secureInput, time, time, kOwnPid}};
    FakeEditor editor;
    RunningApplication app;
    FakeAccessibility::NodePtr root = FakeAccessibility::node(QStringLiteral("app"), QStringLiteral("AXApplication"));
    FakeAccessibility::NodePtr field;

    explicit Fixture(const QString &bundle = QStringLiteral("org.example.Editor"))
    {
        app.processIdentifier = kPid;
        app.bundleIdentifier = bundle;
        workspace.frontmost = app;
        root->pid = kPid;
        ax.applications.insert(kPid, root);
        focus(QStringLiteral("AXTextField"));
        pasteboard.item = userClipboard();
        poster.onPost = [this](const QList<SyntheticKeyEvent> &events) { react(events); };
    }
    // What a test leaves planned (a clipboard restore, a late answer) runs while everything it uses
    // still exists, instead of waiting forever on a clock that is gone.
    ~Fixture()
    {
        time.runUntilIdle();
        test::drainEvents();
    }

    void focus(const QString &role)
    {
        field = FakeAccessibility::node(QStringLiteral("field"), role);
        field->pid = kPid;
        field->parent = root;
        root->focused = field;
    }
    // The editor's content and selection, and what the inspection reports about it.
    void setField(const QString &text, int start, int length, Selection reported)
    {
        editor.text = text;
        editor.select(start, length);
        if (reported == Selection::nonEmpty)
            field->selectedRange = AXTextRange{start, std::max(length, 1)};
        else if (reported == Selection::empty)
            field->selectedRange = AXTextRange{start, 0};
        else
            field->selectedRange.reset();
    }

    QCoro::Task<void> later(double delay, std::function<void()> action)
    {
        co_await time.sleep(delay);
        action();
    }
    QCoro::Task<void> answerLater(double delay, PasteboardValues values)
    {
        co_await time.sleep(delay);
        pasteboard.externalWrite(values);
    }

    // One injection may hold several keys: each is handled in order, with the modifiers down at its press.
    void react(const QList<SyntheticKeyEvent> &events)
    {
        bool control = false, shift = false;
        for (const SyntheticKeyEvent &e : events) {
            if (e.keyCode == ModifierKey::control)
                control = e.down;
            else if (e.keyCode == ModifierKey::shift)
                shift = e.down;
            else if (e.down)
                press(e.keyCode, control, shift);
        }
    }
    void press(uint16_t key, bool control, bool shift)
    {
        const QString suffix = shift ? QStringLiteral("+shift") : QString();
        if (key == 124) {
            editor.keys << QStringLiteral("right");
            editor.select(editor.selectionStart + editor.selectionLength, 0);
        } else if (control && key == 0) {
            editor.keys << QStringLiteral("selectAll") + suffix;
            editor.select(0, int(editor.text.size()));
        } else if (control && key == 8) {
            editor.keys << QStringLiteral("copy") + suffix;
            const int index = editor.copies++;
            editor.copyTimes << time.now();
            const auto delay = editor.copyDelays.value(index, editor.copyDelays.last());
            if (delay && editor.selectionLength == 0 && editor.copiesLineWithoutSelection) {
                const int start = int(editor.text.lastIndexOf(u'\n', editor.selectionStart - 1)) + 1;
                const int end = int(editor.text.indexOf(u'\n', editor.selectionStart));
                answerLater(*delay, textItem(editor.text.mid(start, end < 0 ? -1 : end - start) + u'\n'));
            } else if (delay && editor.selectionLength > 0) {
                const QString selected = editor.selected();
                answerLater(*delay, editor.answer ? editor.answer(selected, index) : textItem(selected));
            }
        } else if (shift && !control && key == CommandKeystrokes::insertKeyCode) {
            editor.keys << QStringLiteral("pasteSelection");
            editor.pastedItem = primary.item;
            editor.pastedAt = time.now();
        } else if (control && key == 9) {
            editor.keys << QStringLiteral("paste") + suffix;
            editor.pastedItem = pasteboard.item;
            editor.pastedAt = time.now();
            editor.text.replace(editor.selectionStart, editor.selectionLength, pasteboard.string().value_or(QString()));
            editor.select(editor.selectionStart + int(pasteboard.string().value_or(QString()).size()), 0);
        }
    }

    // Each operation runs in virtual time that stops the moment it returns, so what follows it (the
    // late-answer guard, a planned restore) is only driven by wait().
    TextCorrectionCaptureResult capture(CancelToken token = {})
    {
        time.setAutoAdvance(true);
        return QCoro::waitFor([&]() -> QCoro::Task<TextCorrectionCaptureResult> {
            auto result = co_await engine.captureTarget(token);
            time.setAutoAdvance(false);
            co_return result;
        }());
    }
    Result apply(const TextCorrectionTarget &target, const QString &corrected, CancelToken token = {})
    {
        time.setAutoAdvance(true);
        return QCoro::waitFor([&]() -> QCoro::Task<Result> {
            auto result = co_await engine.applyCorrection(target, corrected, token);
            time.setAutoAdvance(false);
            co_return result;
        }());
    }
    // Lets virtual time pass in small steps, with nothing else going on.
    void wait(double seconds) { time.advance(seconds); }
    bool holdsUserClipboard() const { return pasteboard.item == userClipboard(); }
};

TextCorrectionTarget targetOf(const TextCorrectionCaptureResult &result)
{
    return result.asTarget() ? *result.asTarget() : TextCorrectionTarget{};
}

} // namespace

class TextInsertionEngineTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // ---- Result values ----

    void reasons_data()
    {
        QTest::addColumn<Reason>("reason");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<Kind>("kind");
        QTest::newRow("no front") << Reason::noFrontmostApplication << "no_frontmost_application" << Kind::noTextTarget;
        QTest::newRow("focus") << Reason::focusUnavailable << "focus_unavailable" << Kind::noTextTarget;
        QTest::newRow("secure") << Reason::secureField << "secure_field" << Kind::secureTextField;
        QTest::newRow("refused") << Reason::fullFieldRefused << "full_field_refused" << Kind::noTextTarget;
        QTest::newRow("terminal") << Reason::terminal << "terminal" << Kind::terminalRequiresSelection;
        QTest::newRow("unanswered") << Reason::copyUnanswered << "copy_unanswered" << Kind::noTextTarget;
        QTest::newRow("empty") << Reason::copyEmpty << "copy_empty" << Kind::noTextTarget;
        QTest::newRow("too long") << Reason::textTooLong << "text_too_long" << Kind::automaticTextTooLong;
        QTest::newRow("terminal line break") << Reason::terminalLineBreak << "terminal_line_break"
                                             << Kind::terminalLineBreak;
        QTest::newRow("terminal paste unknown") << Reason::terminalPasteUnsupported << "terminal_paste_unsupported"
                                                << Kind::terminalPasteUnsupported;
        QTest::newRow("application restart") << Reason::accessibilityRestartRequired << "accessibility_restart_required"
                                             << Kind::applicationRestartRequired;
    }
    void reasons()
    {
        QFETCH(Reason, reason);
        QFETCH(QString, raw);
        QFETCH(Kind, kind);
        QCOMPARE(TextCaptureFailureReasons::rawValue(reason), raw);
        QCOMPARE(TextCaptureFailureReasons::fromRawValue(raw), reason);
        QCOMPARE(TextCaptureFailureReasons::kind(reason), kind);
        QCOMPARE(TextCaptureFailureReasons::fromRawValue(raw.toUpper()), std::nullopt);
        if (raw.contains(u'_'))
            QCOMPARE(TextCaptureFailureReasons::fromRawValue(QString(raw).replace(u'_', u'-')), std::nullopt);
    }

    void resultTexts()
    {
        QCOMPARE(TextCorrectionCaptureFailures::userMessage(Kind::terminalRequiresSelection),
                 QStringLiteral("In a terminal, select the text to correct, then try again."));
        QCOMPARE(TextCorrectionCaptureFailures::userMessage(Kind::applicationRestartRequired),
                 QStringLiteral("This app was opened before accessibility was turned on, so Qorvel cannot see its text "
                                "fields. Quit and reopen it, or select the text to correct, then try again."));
        QCOMPARE(TextCorrectionApplicationResults::userMessage(Result::applied), std::nullopt);
        QCOMPARE(TextCorrectionApplicationResults::diagnosticReason(Result::applied), std::nullopt);
        QCOMPARE(TextCorrectionApplicationResults::diagnosticReason(Result::selectedTextChanged),
                 QStringLiteral("verification_text_differs"));
        QCOMPARE(TextCorrectionApplicationResults::userMessage(Result::verificationCopyUnanswered),
                 QStringLiteral("Not pasted: the app did not confirm your text in time. Try again, your correction is kept."));
        QCOMPARE(TextCorrectionApplicationResults::diagnosticReason(Result::pasteFailed), QStringLiteral("paste_failed"));
        // A terminal's paste is a success that says where it went; its refusals keep the correction.
        QVERIFY(TextCorrectionApplicationResults::isPasted(Result::insertedAtCursor));
        QCOMPARE(TextCorrectionApplicationResults::diagnosticReason(Result::insertedAtCursor), std::nullopt);
        QCOMPARE(TextCorrectionApplicationResults::successNotice(Result::insertedAtCursor),
                 QStringLiteral("Pasted at the terminal's cursor: a terminal cannot replace the selected text."));
        QCOMPARE(TextCorrectionApplicationResults::successNotice(Result::applied), std::nullopt);
        QVERIFY(!TextCorrectionApplicationResults::isPasted(Result::terminalLineBreak));
        QCOMPARE(TextCorrectionApplicationResults::diagnosticReason(Result::terminalLineBreak),
                 QStringLiteral("terminal_line_break"));
        QCOMPARE(TextCorrectionApplicationResults::userMessage(Result::terminalLineBreak),
                 QStringLiteral("A terminal could run a line break as a command. "
                                "Select text on one line, then try again."));
        QCOMPARE(TextCorrectionApplicationResults::diagnosticReason(Result::terminalPasteUnsupported),
                 QStringLiteral("terminal_paste_unsupported"));
        QCOMPARE(TextCorrectionApplicationResults::userMessage(Result::terminalPasteUnsupported),
                 QStringLiteral("Qorvel cannot paste safely into this terminal. "
                                "Correct the text in another application."));

        QCOMPARE(selectionLabel(Selection::nonEmpty), QStringLiteral("selected"));
        QCOMPARE(selectionLabel(Selection::empty), QStringLiteral("empty"));
        QCOMPARE(selectionLabel(Selection::unknown), QStringLiteral("unknown"));
        TextCorrectionTarget target;
        target.replacementMode = TextReplacementMode::fullText;
        QCOMPARE(target.captureMode(), QStringLiteral("full_field"));
        target.replacementMode = TextReplacementMode::selectedText;
        QCOMPARE(target.captureMode(), QStringLiteral("selection"));
    }

    void noteCopiesDiagnostics_data()
    {
        QTest::addColumn<double>("slowest");
        QTest::addColumn<OptMs>("copyMS");
        QTest::newRow("never waited") << 0.0 << OptMs();
        QTest::newRow("rounds up") << 0.0126 << OptMs(13);
        QTest::newRow("rounds down") << 0.0124 << OptMs(12);
    }
    void noteCopiesDiagnostics()
    {
        QFETCH(double, slowest);
        QFETCH(OptMs, copyMS);
        QorvelDiagnosticDetails details;
        details.reason = QStringLiteral("kept");
        details.copyMS = 999;
        noteCaptureDiagnostics(details, {QStringLiteral("selected"), true, 0, slowest});
        QCOMPARE(details.copyMS, copyMS);
        QCOMPARE(details.unansweredCopies, std::optional<qint64>(0));
        QCOMPARE(details.selectionInfo, QStringLiteral("selected"));
        QCOMPARE(details.chromium, true);
        QCOMPARE(details.reason, QStringLiteral("kept"));
    }

    void targetGuard_data()
    {
        QTest::addColumn<OptPid>("current");
        QTest::addColumn<OptString>("copy");
        QTest::addColumn<Invalidation>("expected");
        const QString captured = QStringLiteral("caf\u00e9 ok");
        QTest::newRow("same") << OptPid(kPid) << OptString(captured) << Invalidation();
        QTest::newRow("decomposed accent is the same text") << OptPid(kPid) << OptString(QStringLiteral("cafe\u0301 ok")) << Invalidation();
        QTest::newRow("trailing space differs") << OptPid(kPid) << OptString(captured + u' ')
                                                << Invalidation(CorrectionTargetGuard::InvalidationReason::selectedTextChanged);
        QTest::newRow("letter case differs") << OptPid(kPid) << OptString(QStringLiteral("Caf\u00e9 ok"))
                                             << Invalidation(CorrectionTargetGuard::InvalidationReason::selectedTextChanged);
        QTest::newRow("no copy") << OptPid(kPid) << OptString()
                                 << Invalidation(CorrectionTargetGuard::InvalidationReason::verificationCopyUnanswered);
        QTest::newRow("other app wins over no copy") << OptPid(1) << OptString()
                                                     << Invalidation(CorrectionTargetGuard::InvalidationReason::applicationChanged);
        QTest::newRow("no app") << OptPid() << OptString(captured)
                                << Invalidation(CorrectionTargetGuard::InvalidationReason::applicationChanged);
    }
    void targetGuard()
    {
        QFETCH(OptPid, current);
        QFETCH(OptString, copy);
        QFETCH(Invalidation, expected);
        QCOMPARE(CorrectionTargetGuard::invalidationReason(kPid, current, QStringLiteral("caf\u00e9 ok"), copy), expected);
    }

    // ---- Capture exits before any copy: no keystroke, the clipboard untouched ----

    void refusedBeforeCopying_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<Reason>("reason");
        QTest::addColumn<bool>("hasBundle");
        QTest::newRow("nothing in front") << "none" << Reason::noFrontmostApplication << false;
        QTest::newRow("Qorvel in front") << "own" << Reason::noFrontmostApplication << false;
        QTest::newRow("cancelled") << "cancelled" << Reason::focusUnavailable << true;
        QTest::newRow("application does not answer") << "hung" << Reason::focusUnavailable << true;
        QTest::newRow("switched during the inspection") << "switched" << Reason::focusUnavailable << true;
        QTest::newRow("password field") << "password" << Reason::secureField << true;
        QTest::newRow("another program holds the keyboard") << "grabbed" << Reason::secureField << true;
        QTest::newRow("terminal, nothing selected") << "terminal" << Reason::terminal << true;
        QTest::newRow("file manager, nothing selected") << "files" << Reason::fullFieldRefused << true;
    }
    void refusedBeforeCopying()
    {
        QFETCH(QString, situation);
        QFETCH(Reason, reason);
        QFETCH(bool, hasBundle);
        const QString bundle = situation == QLatin1String("terminal") ? QStringLiteral("org.gnome.Terminal")
            : situation == QLatin1String("files")                     ? QStringLiteral("org.gnome.Nautilus")
                                                                       : QStringLiteral("org.example.Editor");
        Fixture f(bundle);
        f.setField(QStringLiteral("teh text"), 8, 0, Selection::empty);
        CancelToken token;
        if (situation == QLatin1String("none"))
            f.workspace.frontmost.reset();
        else if (situation == QLatin1String("own"))
            f.workspace.frontmost->processIdentifier = kOwnPid;
        else if (situation == QLatin1String("cancelled"))
            token.cancel();
        else if (situation == QLatin1String("hung"))
            f.field->hung = true;
        else if (situation == QLatin1String("switched")) {
            f.ax.callCost = 0.001;
            f.ax.advanceClock = [&f](double) { f.workspace.frontmost->processIdentifier = 9; };
        } else if (situation == QLatin1String("password"))
            f.focus(QStringLiteral("AXSecureTextField"));
        else if (situation == QLatin1String("grabbed"))
            f.secureInput.active = true;
        const qint64 before = f.pasteboard.changeCount();

        const auto result = f.capture(token);
        QVERIFY(result.asFailure());
        QCOMPARE(result.asFailure()->detail.reason, reason);
        QCOMPARE(result.asFailure()->kind, TextCaptureFailureReasons::kind(reason));
        QCOMPARE(result.asFailure()->detail.appBundleIdentifier, hasBundle ? OptString(bundle) : OptString());
        QCOMPARE(f.poster.posts.size(), 0);
        QCOMPARE(f.pasteboard.changeCount(), before);
        QVERIFY(f.holdsUserClipboard());
        if (reason == Reason::secureField || reason == Reason::noFrontmostApplication || reason == Reason::focusUnavailable)
            QCOMPARE(result.diagnostics(), TextCaptureDiagnostics{});
        if (reason == Reason::terminal) // its selection was looked for where it is, without a key
            QCOMPARE(f.pasteboard.focusedSelectionReads, 1);
    }

    // ---- Capture through copies ----

    void explicitSelection()
    {
        Fixture f;
        const QString longText = QString(9500, u'x') + QStringLiteral(" teh");
        f.setField(longText, 0, int(longText.size()), Selection::nonEmpty);
        f.editor.copyDelays = {0.05};
        const qint64 before = f.pasteboard.changeCount();

        const auto result = f.capture();
        QVERIFY(result.isTarget());
        const TextCorrectionTarget target = targetOf(result);
        QCOMPARE(target.text, longText); // no length limit for a selection
        QCOMPARE(target.replacementMode, TextReplacementMode::selectedText);
        QCOMPARE(target.appPID, kPid);
        QCOMPARE(target.appBundleIdentifier, QStringLiteral("org.example.Editor"));
        QCOMPARE(f.editor.keys, QStringList{QStringLiteral("copy")});
        QCOMPARE(target.diagnostics.selectionInfo, QStringLiteral("selected"));
        QCOMPARE(target.diagnostics.unansweredCopies, 0);
        QVERIFY(qAbs(target.diagnostics.slowestCopyAnswer - 0.05) < 0.006);
        QVERIFY(f.holdsUserClipboard());
        QVERIFY(f.pasteboard.changeCount() > before);
    }

    void wholeField_data()
    {
        QTest::addColumn<Selection>("reported");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("fieldText");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("unanswered");
        QTest::newRow("empty selection goes straight to Select All")
            << Selection::empty << 0 << "teh cat" << "selectAll copy right" << 0;
        QTest::newRow("unknown selection: a short unanswered Copy first")
            << Selection::unknown << 0 << "teh cat" << "copy selectAll copy right" << 1;
        QTest::newRow("a selection of whitespace only is not used")
            << Selection::nonEmpty << 3 << " \n teh cat" << "copy selectAll copy right" << 0;
        QTest::newRow("exactly 9000 characters") << Selection::empty << 0 << QString(9000, u'e')
                                                 << "selectAll copy right" << 0;
    }
    void wholeField()
    {
        QFETCH(Selection, reported);
        QFETCH(int, selected);
        QFETCH(QString, fieldText);
        QFETCH(QString, keys);
        QFETCH(int, unanswered);
        Fixture f;
        f.setField(fieldText, 0, selected, reported);

        const auto result = f.capture();
        QVERIFY(result.isTarget());
        QCOMPARE(targetOf(result).text, fieldText);
        QCOMPARE(targetOf(result).replacementMode, TextReplacementMode::fullText);
        QCOMPARE(f.editor.keys.join(u' '), keys);
        QCOMPARE(result.diagnostics().unansweredCopies, unanswered);
        QVERIFY(f.holdsUserClipboard());
        if (reported == Selection::unknown) { // 0.128 s for the Copy outside Chromium applications
            const double between = f.editor.copyTimes[1] - f.editor.copyTimes[0];
            QVERIFY2(between >= 0.128 && between < 0.14, qPrintable(QString::number(between)));
        }
        QCOMPARE(f.poster.posts.last().size(), 10); // Select All, Copy and Right Arrow in one injection
    }

    void wholeFieldFailures_data()
    {
        QTest::addColumn<QString>("fieldText");
        QTest::addColumn<bool>("answers");
        QTest::addColumn<Reason>("reason");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("unanswered");
        QTest::newRow("never answers") << "teh cat" << false << Reason::copyUnanswered
                                       << "selectAll copy right selectAll copy right" << 2;
        QTest::newRow("only whitespace") << "  \n\t " << true << Reason::copyEmpty << "selectAll copy right selectAll copy right" << 0;
        QTest::newRow("9001 characters") << QString(9001, u'e') << true << Reason::textTooLong << "selectAll copy right" << 0;
    }
    void wholeFieldFailures()
    {
        QFETCH(QString, fieldText);
        QFETCH(bool, answers);
        QFETCH(Reason, reason);
        QFETCH(QString, keys);
        QFETCH(int, unanswered);
        Fixture f;
        f.setField(fieldText, 0, 0, Selection::empty);
        if (!answers)
            f.editor.copyDelays = {std::nullopt};

        const auto result = f.capture();
        QVERIFY(result.asFailure());
        QCOMPARE(result.asFailure()->detail.reason, reason);
        QCOMPARE(f.editor.keys.join(u' '), keys);
        QCOMPARE(result.diagnostics().unansweredCopies, unanswered);
        QCOMPARE(result.diagnostics().selectionInfo, QStringLiteral("empty"));
        QVERIFY(f.holdsUserClipboard());
    }

    // A copy of the current line made with nothing selected is never taken for a selection: only an
    // accessibility selection vouches for a copy ending with a line break. Otherwise the whole field
    // is corrected where it may be, and nothing where it may not.
    void copiedLineIsNotASelection_data()
    {
        QTest::addColumn<QString>("bundle");
        QTest::addColumn<Selection>("reported");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("mode"); // the target's capture mode, or the refusal's reason
        QTest::addColumn<QString>("text");
        const QString field = QStringLiteral("first line\nI beleive teh cat");
        QTest::newRow("nothing selected, none known: the whole field")
            << "org.kde.kate" << Selection::unknown << 0 << "full_field" << field;
        QTest::newRow("whole lines selected, none known: the whole field")
            << "org.kde.kate" << Selection::unknown << 11 << "full_field" << field;
        QTest::newRow("a selection known to accessibility is trusted")
            << "org.kde.kate" << Selection::nonEmpty << 11 << "selection" << "first line\n";
        QTest::newRow("a selection without a line break is taken")
            << "org.kde.kate" << Selection::unknown << 5 << "selection" << "first";
        QTest::newRow("where the whole field may not be taken: nothing")
            << "firefox" << Selection::unknown << 0 << "full_field_refused" << "";
    }
    void copiedLineIsNotASelection()
    {
        QFETCH(QString, bundle);
        QFETCH(Selection, reported);
        QFETCH(int, selected);
        QFETCH(QString, mode);
        QFETCH(QString, text);
        Fixture f(bundle);
        if (bundle == QLatin1String("firefox")) // a page, not a field: a browser's whole page is never taken
            f.focus(QStringLiteral("AXWebArea"));
        f.setField(QStringLiteral("first line\nI beleive teh cat"), 0, selected, reported);
        f.editor.copiesLineWithoutSelection = true;

        const auto result = f.capture();
        if (const auto *failure = result.asFailure()) {
            QCOMPARE(TextCaptureFailureReasons::rawValue(failure->detail.reason), mode);
            QCOMPARE(f.editor.keys.join(u' '), QStringLiteral("copy"));
        } else {
            QCOMPARE(targetOf(result).captureMode(), mode);
            QCOMPARE(targetOf(result).text, text);
        }
        QVERIFY(f.holdsUserClipboard());
    }

    // A Chromium started while the desktop's accessibility was off never shows its pages: the whole
    // field is refused with that cause rather than "place the cursor", once it is on the bus.
    void chromiumHidingItsPage_data()
    {
        QTest::addColumn<bool>("onBus");
        QTest::addColumn<Reason>("reason");
        QTest::newRow("not on the accessibility bus") << false << Reason::accessibilityRestartRequired;
        QTest::newRow("on the bus, no field found") << true << Reason::fullFieldRefused;
    }
    void chromiumHidingItsPage()
    {
        QFETCH(bool, onBus);
        QFETCH(Reason, reason);
        Fixture f(QStringLiteral("chromium"));
        QTemporaryDir runtime;
        QFile icu(runtime.filePath(QStringLiteral("icudtl.dat")));
        QVERIFY(icu.open(QIODevice::WriteOnly));
        icu.close();
        f.app.bundleLocation = runtime.path();
        f.workspace.frontmost = f.app;
        f.focus(QStringLiteral("AXWebArea"));
        f.setField(QStringLiteral("teh cat"), 7, 0, Selection::unknown);
        if (!onBus)
            f.ax.applications.clear();

        const auto result = f.capture();
        QVERIFY(result.asFailure());
        QCOMPARE(result.asFailure()->detail.reason, reason);
        QCOMPARE(result.asFailure()->kind, TextCaptureFailureReasons::kind(reason));
        QVERIFY(result.diagnostics().isChromium);
        QCOMPARE(f.editor.keys, QStringList{QStringLiteral("copy")}); // a selection would still have been taken
        if (!onBus) // asked once, not waited for
            QVERIFY(f.time.requestedSleeps().count(ChromeAccessibilityReadiness::pollInterval) == 0);
    }

    void unansweredExplicitCopyCountsThree()
    {
        Fixture f;
        f.setField(QStringLiteral("teh cat"), 0, 3, Selection::nonEmpty);
        f.editor.copyDelays = {std::nullopt};
        const auto result = f.capture();
        QCOMPARE(result.asFailure()->detail.reason, Reason::copyUnanswered);
        QCOMPARE(result.diagnostics().unansweredCopies, 3);
        QVERIFY(f.holdsUserClipboard());
    }

    void wholeFieldCopiedAgainAfterBlankFirstCopy()
    {
        Fixture f;
        f.setField(QStringLiteral("teh cat"), 0, 0, Selection::empty);
        f.editor.answer = [](const QString &selected, int index) {
            return textItem(index == 0 ? QStringLiteral("   ") : selected);
        };
        const auto result = f.capture();
        QCOMPARE(targetOf(result).text, QStringLiteral("teh cat"));
        QCOMPARE(f.editor.keys.join(u' '), QStringLiteral("selectAll copy right selectAll copy right"));
        QVERIFY(f.time.requestedSleeps().contains(TextInsertionEngine::retryCopyPause));
        QVERIFY(f.holdsUserClipboard());
    }

    void copyOfFilesIsRefusedEvenWithText()
    {
        Fixture f;
        f.setField(QStringLiteral("report.txt"), 0, 10, Selection::nonEmpty);
        f.editor.answer = [](const QString &selected, int) {
            return PasteboardValues{{QStringLiteral("text/uri-list"), QByteArrayLiteral("file:///tmp/report.txt\r\n")},
                                    {QStringLiteral("text/plain"), selected.toUtf8()}};
        };
        const auto result = f.capture();
        QVERIFY(result.asFailure());
        QCOMPARE(result.asFailure()->detail.reason, Reason::copyUnanswered);
        QCOMPARE(result.diagnostics().unansweredCopies, 0); // answered, but not with text
        QVERIFY(f.holdsUserClipboard());
    }

    // A terminal gets no Select All and no Copy: its selection is read where it is (PRIMARY), and the
    // correction is pasted at its cursor, with the one paste key it is known to bind (Control+Shift+V
    // from the clipboard, or Shift+Insert from the primary selection), or not at all. Whatever is
    // used, the user's clipboard and primary selection are theirs again afterwards.
    void terminal_data()
    {
        QTest::addColumn<QString>("bundle");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("corrected");
        QTest::addColumn<bool>("selectionKept");
        QTest::addColumn<OptString>("refusedAs"); // at the capture, before anything is corrected
        QTest::addColumn<Result>("result");
        QTest::addColumn<QString>("keys");
        QTest::newRow("VTE terminal") << "lxterminal" << "teh" << "the" << true << OptString() << Result::insertedAtCursor
                                      << "paste+shift";
        QTest::newRow("a correction with a line break is not pasted")
            << "org.gnome.Terminal" << "teh" << "the\nrm -rf ~" << true << OptString() << Result::terminalLineBreak << "";
        QTest::newRow("selection gone") << "lxterminal" << "teh" << "the" << false << OptString()
                                        << Result::selectedTextChanged << "";
        QTest::newRow("selected lines are not corrected")
            << "lxterminal" << "teh\nls" << "" << true << OptString("terminal_line_break") << Result::applied << "";
        QTest::newRow("xterm pastes the primary selection")
            << "XTerm" << "teh" << "the" << true << OptString() << Result::insertedAtCursor << "pasteSelection";
        QTest::newRow("an unlisted terminal pastes the primary selection")
            << "org.example.Ide" << "teh" << "the" << true << OptString() << Result::insertedAtCursor << "pasteSelection";
        QTest::newRow("a control character is never pasted")
            << "XTerm" << "teh" << "the\u001b[2~" << true << OptString() << Result::terminalPasteUnsupported << "";
        QTest::newRow("a terminal with no paste key known to be safe")
            << "tabby" << "teh" << "" << true << OptString("terminal_paste_unsupported") << Result::applied << "";
    }
    void terminal()
    {
        QFETCH(QString, bundle);
        QFETCH(QString, selected);
        QFETCH(QString, corrected);
        QFETCH(bool, selectionKept);
        QFETCH(OptString, refusedAs);
        QFETCH(Result, result);
        QFETCH(QString, keys);
        Fixture f(bundle);
        f.focus(QStringLiteral("AXTextArea"));
        f.field->terminal = true;
        f.setField(QStringLiteral("$ echo teh"), 7, 3, Selection::nonEmpty);
        f.pasteboard.selection = selected;
        f.primary.item = textItem(selected);
        const qint64 count = f.pasteboard.changeCount();

        const auto captured = f.capture();
        QVERIFY(f.poster.posts.isEmpty());
        QCOMPARE(f.pasteboard.changeCount(), count);
        if (refusedAs) {
            QVERIFY(captured.asFailure());
            QCOMPARE(TextCaptureFailureReasons::rawValue(captured.asFailure()->detail.reason), *refusedAs);
            return;
        }
        QVERIFY(captured.isTarget());
        QVERIFY(targetOf(captured).isTerminal);
        QCOMPARE(targetOf(captured).text, QStringLiteral("teh"));
        QCOMPARE(targetOf(captured).captureMode(), QStringLiteral("terminal_selection"));

        if (!selectionKept)
            f.pasteboard.selection.reset();
        QCOMPARE(f.apply(targetOf(captured), corrected), result);
        QCOMPARE(f.editor.keys.join(u' '), keys);
        if (keys == QLatin1String("pasteSelection")) { // offered as the primary selection, clipboard untouched
            QCOMPARE(f.editor.pastedItem->value(0).second, corrected.toUtf8());
            QCOMPARE(f.pasteboard.changeCount(), count);
        }
        f.wait(1.5);
        QVERIFY(f.holdsUserClipboard());
        QCOMPARE(f.primary.string(), std::optional<QString>(selected));
    }

    // A key the user types while the correction is verified may change the field after we looked at
    // it: the paste would replace it, so nothing is pasted.
    void userTypingDuringVerificationStopsThePaste_data()
    {
        QTest::addColumn<bool>("fullField");
        QTest::addColumn<QString>("keys");
        QTest::newRow("selection") << false << "copy";
        QTest::newRow("whole field") << true << "selectAll copy right";
    }
    void userTypingDuringVerificationStopsThePaste()
    {
        QFETCH(bool, fullField);
        QFETCH(QString, keys);
        Fixture f;
        f.setField(QStringLiteral("teh cat"), 0, fullField ? 0 : 3, fullField ? Selection::empty : Selection::nonEmpty);
        const auto target = targetOf(f.capture());
        QVERIFY(!target.text.isEmpty());
        f.editor.keys.clear();
        f.poster.onPost = [&f](const QList<SyntheticKeyEvent> &events) {
            f.react(events);
            ++f.poster.userPresses; // typed right after our keys
        };
        QCOMPARE(f.apply(target, fullField ? QStringLiteral("the cat") : QStringLiteral("the")),
                 Result::selectedTextChanged);
        QCOMPARE(f.editor.keys.join(u' '), keys);
        QVERIFY(!f.editor.pastedItem);
        QVERIFY(f.holdsUserClipboard());
    }

    // A key typed after the last check but before the paste's keys are posted is still seen: the
    // poster refuses the paste, nothing is replaced and the user's clipboard comes back.
    void userTypingJustBeforeThePasteStopsIt()
    {
        Fixture f;
        f.setField(QStringLiteral("teh cat"), 0, 0, Selection::empty);
        const auto target = targetOf(f.capture());
        QVERIFY(!target.text.isEmpty());
        f.editor.keys.clear();
        // Asked for right before each injection: once the correction waits in the clipboard, the
        // user presses a key.
        f.poster.heldNow = [&f]() -> QList<uint16_t> {
            if (f.pasteboard.string() == QStringLiteral("the cat"))
                ++f.poster.userPresses;
            return {};
        };
        QCOMPARE(f.apply(target, QStringLiteral("the cat")), Result::selectedTextChanged);
        QCOMPARE(f.editor.keys.join(u' '), QStringLiteral("selectAll copy right"));
        QVERIFY(!f.editor.pastedItem);
        f.wait(1.0);
        QVERIFY(f.holdsUserClipboard());
    }

    void cancelledDuringExplicitCopyStillCollapses()
    {
        Fixture f;
        f.setField(QStringLiteral("teh cat"), 0, 3, Selection::nonEmpty);
        f.editor.copyDelays = {std::nullopt};
        CancelToken token;
        f.poster.onPost = [&](const QList<SyntheticKeyEvent> &events) {
            f.react(events);
            token.cancel();
        };
        const auto result = f.capture(token);
        QCOMPARE(result.asFailure()->detail.reason, Reason::copyUnanswered);
        QCOMPARE(f.editor.keys.join(u' '), QStringLiteral("copy selectAll copy right"));
        QVERIFY(f.holdsUserClipboard());
    }

    // ---- Late answers and pending restores ----

    void lateAnswerGuard_data()
    {
        QTest::addColumn<double>("answerAfter");
        QTest::addColumn<bool>("undone");
        QTest::newRow("0.3 s after the capture") << 0.3 << true;
        QTest::newRow("0.5 s after the capture") << 0.5 << false;
    }
    void lateAnswerGuard()
    {
        QFETCH(double, answerAfter);
        QFETCH(bool, undone);
        Fixture f;
        f.setField(QStringLiteral("teh cat"), 0, 0, Selection::empty);
        f.editor.copyDelays = {std::nullopt};
        QCOMPARE(f.capture().asFailure()->detail.reason, Reason::copyUnanswered);
        QVERIFY(f.holdsUserClipboard());

        f.wait(answerAfter);
        f.pasteboard.externalWrite(textItem(QStringLiteral("teh cat")));
        f.wait(0.1);
        QCOMPARE(f.holdsUserClipboard(), undone);
    }

    void nextCaptureStopsTheGuard()
    {
        Fixture f;
        f.setField(QStringLiteral("teh cat"), 0, 0, Selection::empty);
        f.editor.copyDelays = {std::nullopt};
        f.capture();
        f.editor.copyDelays = {0.01};
        f.field->selectedRange = AXTextRange{0, 0};
        QVERIFY(f.capture().isTarget());
        // A late answer to the first capture now belongs to nobody: it is left alone.
        f.pasteboard.externalWrite(textItem(QStringLiteral("late")));
        f.wait(0.1);
        QCOMPARE(f.pasteboard.string(), QStringLiteral("late"));
    }

    // ---- Paste-back ----

    void pasteReplacesSelectionAndRestoresLater()
    {
        Fixture f;
        f.setField(QStringLiteral("I saw teh cat"), 6, 3, Selection::nonEmpty);
        const auto target = targetOf(f.capture());
        QCOMPARE(target.text, QStringLiteral("teh"));

        QCOMPARE(f.apply(target, QStringLiteral("the")), Result::applied);
        QCOMPARE(f.editor.text, QStringLiteral("I saw the cat"));
        QCOMPARE(f.editor.keys, (QStringList{"copy", "copy", "paste"}));
        // The paste item: text, a UUID marker, and the two clipboard-manager hints with empty data.
        const PasteboardValues item = *f.editor.pastedItem;
        auto value = [&](const QString &type) -> std::optional<QByteArray> {
            for (const auto &[t, bytes] : item)
                if (t == type)
                    return bytes;
            return std::nullopt;
        };
        QCOMPARE(value(QStringLiteral("text/plain")), QByteArrayLiteral("the"));
        QVERIFY(!QUuid::fromString(QString::fromUtf8(*value(TextInsertionEngine::transientPasteboardType()))).isNull());
        QCOMPARE(value(QStringLiteral("org.nspasteboard.TransientType")), QByteArray(""));
        QCOMPARE(value(QStringLiteral("org.nspasteboard.AutoGeneratedType")), QByteArray(""));

        QVERIFY(f.engine.hasPendingRestore());
        QVERIFY(!f.holdsUserClipboard());
        f.wait(0.5);
        QVERIFY(!f.engine.hasPendingRestore());
        QVERIFY(f.holdsUserClipboard());
    }

    void keystrokesWaitForAStillHeldTriggerKey()
    {
        // The trigger's modifier is still down when Copy and Paste are due: both wait for its release.
        Fixture f;
        f.setField(QStringLiteral("I saw teh cat"), 6, 3, Selection::nonEmpty);
        double releaseAt = f.time.now() + 0.1;
        f.poster.heldNow = [&] { return f.time.now() < releaseAt ? QList<uint16_t>{ModifierKey::shift} : QList<uint16_t>{}; };
        const auto target = targetOf(f.capture());
        QCOMPARE(target.text, QStringLiteral("teh"));
        QVERIFY(f.poster.heldQueries > 1);
        releaseAt = f.time.now() + 0.1;
        QCOMPARE(f.apply(target, QStringLiteral("the")), Result::applied);
        QCOMPARE(f.editor.text, QStringLiteral("I saw the cat"));
    }

    void restoreDelay_data()
    {
        QTest::addColumn<double>("captureAnswer");
        QTest::addColumn<double>("verificationAnswer");
        QTest::addColumn<double>("delay");
        QTest::newRow("fast answers") << 0.01 << 0.01 << 0.2;
        QTest::newRow("2.5 x the slowest of both") << 0.1 << 0.3 << 0.75;
        QTest::newRow("at most 1 s") << 0.45 << 0.01 << 1.0;
    }
    void restoreDelay()
    {
        QFETCH(double, captureAnswer);
        QFETCH(double, verificationAnswer);
        QFETCH(double, delay);
        Fixture f;
        f.setField(QStringLiteral("teh"), 0, 3, Selection::nonEmpty);
        f.editor.copyDelays = {captureAnswer, verificationAnswer};
        const auto target = targetOf(f.capture());
        QCOMPARE(f.apply(target, QStringLiteral("the")), Result::applied);
        const double restoreAt = f.editor.pastedAt + TextInsertionEngine::pastePause + delay;
        f.time.advanceTo(restoreAt - 0.01);
        QVERIFY(!f.holdsUserClipboard());
        f.time.advanceTo(restoreAt + 0.015); // answer times are measured in 5 ms polls
        QVERIFY(f.holdsUserClipboard());
    }

    void verificationAnsweredOnSecondTry()
    {
        Fixture f;
        f.setField(QStringLiteral("teh"), 0, 3, Selection::nonEmpty);
        // Capture answers; the first verification Copy is never answered, the second is.
        f.editor.copyDelays = {0.01, std::nullopt, 0.01};
        const auto target = targetOf(f.capture());
        QCOMPARE(f.apply(target, QStringLiteral("the")), Result::applied);
        QCOMPARE(f.editor.copyTimes.size(), 3);
        const double drained = f.editor.pastedAt - (f.editor.copyTimes[2] + 0.01);
        QVERIFY2(drained >= 0.145 && drained < 0.16, qPrintable(QString::number(drained)));
        const double pasted = f.editor.pastedAt + TextInsertionEngine::pastePause;
        f.time.advanceTo(pasted + 0.45);
        QVERIFY(!f.holdsUserClipboard()); // at least 0.5 s after an unanswered copy
        f.time.advanceTo(pasted + 0.51);
        QVERIFY(f.holdsUserClipboard());
    }

    void refusedPaste_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("fullField");
        QTest::addColumn<Result>("result");
        QTest::addColumn<QString>("verificationKeys");
        QTest::newRow("selection changed") << "edit" << false << Result::selectedTextChanged << "copy";
        QTest::newRow("field edited") << "edit" << true << Result::selectedTextChanged
                                      << "selectAll copy right selectAll copy right";
        QTest::newRow("verification unanswered") << "silent" << false << Result::verificationCopyUnanswered
                                                 << "copy copy";
        QTest::newRow("switched while verifying") << "switch" << true << Result::applicationChanged
                                                  << "selectAll copy right";
    }
    void refusedPaste()
    {
        QFETCH(QString, change);
        QFETCH(bool, fullField);
        QFETCH(Result, result);
        QFETCH(QString, verificationKeys);
        Fixture f;
        if (fullField)
            f.setField(QStringLiteral("teh cat"), 0, 0, Selection::empty);
        else
            f.setField(QStringLiteral("teh cat"), 0, 3, Selection::nonEmpty);
        const auto target = targetOf(f.capture());
        QVERIFY(!target.text.isEmpty());
        f.editor.keys.clear();
        if (change == QLatin1String("edit"))
            f.editor.text = QStringLiteral("ten cat");
        else if (change == QLatin1String("silent"))
            f.editor.copyDelays = {std::nullopt};
        else
            f.poster.onPost = [&f](const QList<SyntheticKeyEvent> &events) {
                f.react(events);
                f.workspace.frontmost->processIdentifier = 9;
            };

        QCOMPARE(f.apply(target, QStringLiteral("the cat")), result);
        QCOMPARE(f.editor.keys.join(u' '), verificationKeys);
        QVERIFY(!f.editor.pastedItem);
        QVERIFY(f.holdsUserClipboard());
        QVERIFY(!f.engine.hasPendingRestore());
        if (change == QLatin1String("silent")) { // the late-answer guard runs after the refusal
            f.pasteboard.externalWrite(textItem(QStringLiteral("teh")));
            f.wait(0.05);
            QVERIFY(f.holdsUserClipboard());
        }
    }

    void switchedBeforeVerifyingSendsNothing()
    {
        Fixture f;
        f.setField(QStringLiteral("teh"), 0, 3, Selection::nonEmpty);
        const auto target = targetOf(f.capture());
        f.workspace.frontmost->processIdentifier = 9;
        const int posts = int(f.poster.posts.size());
        const qint64 count = f.pasteboard.changeCount();
        QCOMPARE(f.apply(target, QStringLiteral("the")), Result::applicationChanged);
        QCOMPARE(f.poster.posts.size(), posts);
        QCOMPARE(f.pasteboard.changeCount(), count);
    }

    void pasteNotSentRestoresAtOnce_data()
    {
        QTest::addColumn<QString>("why");
        QTest::addColumn<Result>("result");
        QTest::newRow("no key for Paste on this layout") << "layout" << Result::pasteFailed;
        QTest::newRow("cancelled before the paste") << "cancel" << Result::pasteFailed;
    }
    void pasteNotSentRestoresAtOnce()
    {
        QFETCH(QString, why);
        QFETCH(Result, result);
        Fixture f;
        f.setField(QStringLiteral("teh cat"), 0, 0, Selection::empty);
        const auto target = targetOf(f.capture());
        f.editor.keys.clear();
        CancelToken token;
        if (why == QLatin1String("layout")) {
            f.physical = PhysicalKeyboardLayout::automatic;
            f.layout.current = KeyboardLayoutData{QStringLiteral("xkb.test"),
                                                  {{{0, QStringLiteral("a")}, {8, QStringLiteral("c")}}}};
        } else {
            // The verification's first Copy goes unanswered, the second is answered; the task is
            // cancelled while the paste waits for the first answer.
            f.editor.copyDelays = {0.01, std::nullopt, 0.01};
            f.poster.onPost = [&](const QList<SyntheticKeyEvent> &events) {
                f.react(events);
                if (f.editor.copies == 3)
                    f.later(0.05, [&token] { token.cancel(); });
            };
        }
        QCOMPARE(f.apply(target, QStringLiteral("the cat"), token), result);
        QVERIFY(!f.editor.keys.contains(QStringLiteral("paste")));
        QCOMPARE(f.editor.keys.last(), QStringLiteral("right"));
        QVERIFY(f.holdsUserClipboard());
        QVERIFY(!f.engine.hasPendingRestore());
        if (why == QLatin1String("cancel")) {
            QCOMPARE(f.editor.keys.join(u' '), QStringLiteral("selectAll copy right selectAll copy right"));
            f.pasteboard.externalWrite(textItem(QStringLiteral("teh cat"))); // the late answer
            f.wait(0.05);
            QVERIFY(f.holdsUserClipboard());
        }
    }

    void pastedButAnotherApplicationInFront()
    {
        Fixture f;
        f.setField(QStringLiteral("teh"), 0, 3, Selection::nonEmpty);
        const auto target = targetOf(f.capture());
        f.poster.onPost = [&f](const QList<SyntheticKeyEvent> &events) {
            f.react(events);
            if (f.editor.pastedItem)
                f.workspace.frontmost->processIdentifier = 9;
        };
        QCOMPARE(f.apply(target, QStringLiteral("the")), Result::applicationChanged);
        QVERIFY(f.engine.hasPendingRestore());
        f.wait(0.5);
        QVERIFY(f.holdsUserClipboard());
    }

    void userCopyDuringRestoreDelayIsKept()
    {
        Fixture f;
        f.setField(QStringLiteral("teh"), 0, 3, Selection::nonEmpty);
        QCOMPARE(f.apply(targetOf(f.capture()), QStringLiteral("the")), Result::applied);
        f.pasteboard.externalWrite(textItem(QStringLiteral("copied meanwhile")));
        f.wait(1.5);
        QCOMPARE(f.pasteboard.string(), QStringLiteral("copied meanwhile"));
    }

    void pendingRestoreRunsBeforeTheNextSnapshot()
    {
        Fixture f;
        f.setField(QStringLiteral("teh"), 0, 3, Selection::nonEmpty);
        QCOMPARE(f.apply(targetOf(f.capture()), QStringLiteral("the")), Result::applied);
        QVERIFY(f.engine.hasPendingRestore());
        // The next correction starts at once: its capture snapshots the user's clipboard, not ours.
        f.editor.select(0, 3);
        QVERIFY(f.capture().isTarget());
        QVERIFY(!f.engine.hasPendingRestore());
        QVERIFY(f.holdsUserClipboard());
    }

    void canonicallyEquivalentVerificationPastes()
    {
        Fixture f;
        f.setField(QStringLiteral("caf\u00e9 teh"), 0, 8, Selection::nonEmpty);
        const auto target = targetOf(f.capture());
        f.editor.answer = [](const QString &, int) { return textItem(QStringLiteral("cafe\u0301 teh")); };
        QCOMPARE(f.apply(target, QStringLiteral("caf\u00e9 the")), Result::applied);
    }
};

QTEST_GUILESS_MAIN(TextInsertionEngineTest)
#include "tst_text_insertion_engine.moc"
