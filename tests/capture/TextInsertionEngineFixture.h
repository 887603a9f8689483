#pragma once

// The focused editor the text engine works on, scripted to answer its keystrokes as real editors do,
// and the engine itself on virtual time: what the engine's suites share.
#include "capture/ChromeAccessibilityReadiness.h"
#include "capture/CorrectionTargetGuard.h"
#include "capture/LateCopyAnswerGuard.h"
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

namespace qorvel::test {

inline constexpr qint32 kPid = 4242;
inline constexpr qint32 kOwnPid = 77;
// The editor's program, as the clipboard names programs: the one with the keyboard focus unless a
// test moves it.
inline constexpr quint32 kEditorApplication = 7;

inline PasteboardValues userClipboard()
{
    return {{QStringLiteral("text/plain"), QByteArrayLiteral("the user's clipboard")},
            {QStringLiteral("image/png"), QByteArray("\x89PNG\r\n\x1a\n-pixels-", 16)}};
}

inline PasteboardValues textItem(const QString &text) { return {{QStringLiteral("text/plain"), text.toUtf8()}}; }

// The plain-text type of an item a reader pastes from, and its text.
inline std::optional<std::pair<QString, QString>> pastedText(const std::optional<PasteboardValues> &item)
{
    for (const char *type : {"text/plain;charset=utf-8", "text/plain"})
        for (const auto &[t, bytes] : item.value_or(PasteboardValues{}))
            if (t == QLatin1String(type))
                return std::pair{t, QString::fromUtf8(bytes)};
    return std::nullopt;
}

// Sleeps that overrun, as on a loaded machine: each lasts `factor` times what was asked.
class LaggySleeper final : public Sleeper {
public:
    explicit LaggySleeper(Sleeper &inner) : m_inner(inner) {}
    double factor = 1.0;
    QCoro::Task<void> sleep(double seconds, CancelToken token = {}) override
    {
        co_await m_inner.sleep(seconds * factor, token);
    }

private:
    Sleeper &m_inner;
};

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
    // When the editor fetches the clipboard after Paste (none: never); the paste lands then.
    std::optional<double> pasteFetchDelay = 0.0;

    QString selected() const { return text.mid(selectionStart, selectionLength); }
    void select(int start, int length)
    {
        selectionStart = start;
        selectionLength = length;
    }
};

struct Fixture {
    test::VirtualTime time{1000.0, true};
    // The engine's sleeps; the clock stays `time`.
    LaggySleeper sleeper{time};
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
                               {pasteboard, primary, poster, layout, workspace, readiness, secureInput, sleeper, time,
                                kOwnPid}};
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
        engine.stopWatching();
        time.runUntilIdle();
        test::drainEvents();
    }

    void focus(const QString &role)
    {
        field = FakeAccessibility::node(QStringLiteral("field"), role);
        field->pid = kPid;
        field->parent = root;
        field->text = [this] { return std::optional<QString>(editor.text); };
        field->deleteText = [this](AXTextRange range) { editor.text.remove(range.location, range.length); };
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
    // "teh cat", nothing selected, in an editor that never answers a Copy: the capture fails with the
    // Copy owed, and the late-answer guard is left watching.
    void setFieldThatNeverAnswersCopy()
    {
        setField(QStringLiteral("teh cat"), 0, 0, Selection::empty);
        editor.copyDelays = {std::nullopt};
    }

    QCoro::Task<void> later(double delay, std::function<void()> action)
    {
        co_await time.sleep(delay);
        action();
    }
    // The editor's answer to a Copy: it takes the clipboard as the focused application.
    QCoro::Task<void> answerLater(double delay, PasteboardValues values)
    {
        co_await time.sleep(delay);
        pasteboard.externalWrite(values, true);
    }

    // A token cancelled as soon as the editor has received a Copy: the correction ends while the Copy
    // is unanswered.
    CancelToken cancelOnceCopied()
    {
        CancelToken token;
        poster.onPost = [this, token](const QList<SyntheticKeyEvent> &events) {
            react(events);
            if (editor.copies > 0)
                token.cancel();
        };
        return token;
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
        if (key == 124 && shift) {
            // The selection grows by a character.
            editor.select(editor.selectionStart, editor.selectionLength + 1);
            field->selectedRange = AXTextRange{editor.selectionStart, editor.selectionLength};
        } else if (key == 124 || key == CommandKeystrokes::endKeyCode) {
            editor.keys << (key == 124 ? QStringLiteral("right") : QStringLiteral("end"));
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
            if (const auto text = pastedText(primary.item))
                primary.fetch(text->first, kEditorApplication);
        } else if (control && key == 9) {
            editor.keys << QStringLiteral("paste") + suffix;
            if (editor.pasteFetchDelay == 0.0)
                fetchPaste();
            else if (editor.pasteFetchDelay)
                later(*editor.pasteFetchDelay, [this] { fetchPaste(); });
        }
    }
    // The editor asks the clipboard's owner for its text, and replaces its selection with it.
    void fetchPaste()
    {
        editor.pastedItem = pasteboard.itemFor(kEditorApplication);
        editor.pastedAt = time.now();
        const auto text = pastedText(editor.pastedItem);
        const QString pasted = text ? text->second : QString();
        editor.text.replace(editor.selectionStart, editor.selectionLength, pasted);
        editor.select(editor.selectionStart + int(pasted.size()), 0);
        if (text)
            pasteboard.fetch(text->first, kEditorApplication);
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
    Result apply(const TextCorrectionTarget &target, const QString &corrected, CancelToken token = {},
                 std::function<void()> landedLate = {})
    {
        time.setAutoAdvance(true);
        return QCoro::waitFor([&]() -> QCoro::Task<Result> {
            auto result = co_await engine.applyCorrection(target, corrected, token, landedLate);
            time.setAutoAdvance(false);
            co_return result;
        }());
    }
    // Lets virtual time pass in small steps, with nothing else going on.
    void wait(double seconds) { time.advance(seconds); }
    bool holdsUserClipboard() const { return pasteboard.item == userClipboard(); }
};

inline TextCorrectionTarget targetOf(const TextCorrectionCaptureResult &result)
{
    return result.asTarget() ? *result.asTarget() : TextCorrectionTarget{};
}

} // namespace qorvel::test
