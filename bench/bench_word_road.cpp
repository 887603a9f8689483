// A rich field corrected word by word against the real text engine, in Chromium and Firefox: a
// contenteditable (and, with --field quill-two, Quill) of two paragraphs with a few slips, and one of
// forty paragraphs with a slip in each, judged by the editor's own model as it looks (a browser's own
// editing may write an italic run in tags of its own around a paste). Per run: the trigger to the
// model reading as corrected and to the correction told, the start of the apply to the model reading
// as corrected, Qorvel's own work (the rest, once the engine's sleeps and the answers it awaited from
// other programs are taken off), this process's CPU time, and the longest the main thread was held
// (the largest gap between the ticks of a 5 ms timer, from the trigger to the end): the interface
// (toast, tray, the user's key count) waits that long.
// Run under a display, Release build:
//   tests/session/run-in-session.sh build-release/bench/bench_word_road [runs] [--browser chromium|firefox]
//                                   [--field two|forty|quill-two|quill-forty] [--trace] [--user-clipboard]
// (several --browser and --field may be given; each defaults to all but the Quill fields.) --trace
// prints, for the last run of each, every call to another program with its start and length, the
// sleeps, and every hold of the main thread over 20 ms. --user-clipboard has another program hold the
// clipboard (text and HTML) before each run, to be saved and put back.
#include "RoundTripHarness.h"

#include "AppUnderTest.h"
#include "Browsers.h"
#include "ClipboardProbe.h"
#include "WebEditors.h"

#include "capture/ChromeAccessibilityReadiness.h"
#include "capture/CorrectionPaste.h"
#include "capture/TextInsertionEngine.h"
#include "core/Clock.h"
#include "core/Preferences.h"
#include "correction/engine/GlobalCorrectionService.h"
#include "correction/trigger/CorrectionShortcutCapture.h"
#include "FakeAnnouncer.h"
#include "FakeApplicationActivity.h"
#include "FakeInputPermission.h"
#include "FakeKeyEventSource.h"

#include <QApplication>
#include <QMap>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace qorvel;
using namespace qorvel::bench;

namespace {

// The slips of the fields, and what the provider makes of them.
const QList<std::pair<QString, QString>> slips{{QStringLiteral("teh"), QStringLiteral("the")},
                                               {QStringLiteral("beleive"), QStringLiteral("believe")},
                                               {QStringLiteral("wich"), QStringLiteral("which")},
                                               {QStringLiteral("freind"), QStringLiteral("friend")},
                                               {QStringLiteral("recieve"), QStringLiteral("receive")}};

class SlipProvider final : public CloudCorrectionProviding {
public:
    QCoro::Task<std::optional<QorvelCorrectionResult>>
    correctText(QString text, CorrectionPipelineConfiguration configuration, CancelToken) override
    {
        for (const auto &[wrong, right] : slips)
            text.replace(QRegularExpression(QStringLiteral("\\b") + wrong + QStringLiteral("\\b")), right);
        co_return QorvelCorrectionResult{text, std::nullopt, {configuration.cloudModel}, 0.0};
    }
};

// The field as it looks: a browser's own editing writes an italic or bold run in tags of its own around
// a paste (`<em>t</em><i>he</i>`), and a space beside it as a no-break one, with the same look.
QString looks(QString model)
{
    static const QList<std::pair<QRegularExpression, QString>> same{
        {QRegularExpression(QStringLiteral("<(/?)em>")), QStringLiteral("<\\1i>")},
        {QRegularExpression(QStringLiteral("<(/?)strong>")), QStringLiteral("<\\1b>")},
        {QRegularExpression(QStringLiteral("</(i|b)><\\1>")), QString()},
        {QRegularExpression(QStringLiteral("&nbsp;|\u00A0")), QStringLiteral(" ")}};
    for (const auto &[pattern, with] : same)
        model.replace(pattern, with);
    return model;
}

QString twoParagraphs()
{
    return QStringLiteral("<p>I beleive teh cat sat on the <strong>mat</strong> by the door, wich was open all "
                          "day.</p><p>My freind will recieve <em>teh</em> letter tomorrow morning.</p>");
}

QString fortyParagraphs()
{
    QString html;
    for (int p = 0; p < 40; ++p)
        html += QStringLiteral("<p>Paragraph %1 has several plain words and teh slip in it.</p>").arg(p);
    return html;
}

// Milliseconds since the run's trigger, for the trace.
QElapsedTimer runClock;
bool tracing = false;

double now() { return runClock.isValid() ? runClock.nsecsElapsed() / 1e6 : 0; }

// Every call of the accessibility port, by name: how many, and how long each took from the call to its
// answer (an asynchronous one's wait included).
struct CallTimes {
    QMap<QString, std::pair<int, double>> byName;
    void add(const char *name, double ms)
    {
        auto &entry = byName[QString::fromLatin1(name)];
        ++entry.first;
        entry.second += ms;
    }
};
CallTimes calls;

void traced(const char *name, double start, double ms, const char *kind)
{
    calls.add(name, ms);
    if (tracing)
        std::fprintf(stderr, "  %8.1f ms  %-22s %-5s %7.2f ms\n", start, name, kind, ms);
}

// A synchronous call: it holds the main thread as long as it takes.
class Held {
public:
    explicit Held(const char *name = __builtin_FUNCTION()) : m_name(name), m_start(now()) { m_timer.start(); }
    ~Held() { traced(m_name, m_start, m_timer.nsecsElapsed() / 1e6, "sync"); }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;

private:
    const char *m_name;
    double m_start;
    QElapsedTimer m_timer;
};

// An asynchronous call: its questions are sent at once; the wait for the answers is not ours.
template<typename T>
QCoro::Task<T> awaited(const char *name, std::function<QCoro::Task<T>()> call)
{
    const double start = now();
    QElapsedTimer timer;
    timer.start();
    elsewhere.enter();
    T result = co_await call();
    elsewhere.leave();
    traced(name, start, timer.nsecsElapsed() / 1e6, "async");
    co_return result;
}

class RoadAccessibility final : public Accessibility {
public:
    explicit RoadAccessibility(Accessibility &inner) : m_inner(inner) {}
    AXElement applicationElement(qint32 pid) override { Held h; return m_inner.applicationElement(pid); }
    AXElement systemWideElement() override { Held h; return m_inner.systemWideElement(); }
    std::optional<AXElement> elementAttribute(const AXElement &e, const QString &a) override { Held h; return m_inner.elementAttribute(e, a); }
    std::optional<QString> stringAttribute(const AXElement &e, const QString &a) override { Held h; return m_inner.stringAttribute(e, a); }
    std::optional<bool> boolAttribute(const AXElement &e, const QString &a) override { Held h; return m_inner.boolAttribute(e, a); }
    std::optional<QSet<QString>> attributeNames(const AXElement &e) override { Held h; return m_inner.attributeNames(e); }
    bool isAttributeSettable(const AXElement &e, const QString &a) override { Held h; return m_inner.isAttributeSettable(e, a); }
    std::optional<AXTextRange> selectedTextRange(const AXElement &e) override { Held h; return m_inner.selectedTextRange(e); }
    std::optional<qint64> characterCount(const AXElement &e) override { Held h; return m_inner.characterCount(e); }
    std::optional<bool> textEquals(const AXElement &e, std::optional<AXTextRange> r, const QString &x) override { Held h; return m_inner.textEquals(e, r, x); }
    std::optional<bool> textHoldsObjects(const AXElement &e) override { Held h; return m_inner.textHoldsObjects(e); }
    bool deleteText(const AXElement &e, AXTextRange r) override { Held h; return m_inner.deleteText(e, r); }
    bool replaceText(const AXElement &e, AXTextRange r, const QString &x) override { Held h; return m_inner.replaceText(e, r, x); }
    QCoro::Task<std::optional<AXFieldText>> fieldText(AXElement e) override
    {
        return awaited<std::optional<AXFieldText>>("fieldText", [this, e] { return m_inner.fieldText(e); });
    }
    QCoro::Task<std::optional<bool>> textReads(AXElement e, AXTextRange r, QString x, std::optional<qint64> l, qint64 *c) override
    {
        return awaited<std::optional<bool>>("textReads", [this, e, r, x, l, c] { return m_inner.textReads(e, r, x, l, c); });
    }
    QCoro::Task<std::optional<AXTextRange>> textSelection(AXElement e) override
    {
        return awaited<std::optional<AXTextRange>>("textSelection", [this, e] { return m_inner.textSelection(e); });
    }
    QCoro::Task<bool> selectText(AXElement e, AXTextRange r) override
    {
        return awaited<bool>("selectText", [this, e, r] { return m_inner.selectText(e, r); });
    }
    QCoro::Task<std::optional<AXTextRun>> textRun(AXElement e, qint64 offset) override
    {
        return awaited<std::optional<AXTextRun>>("textRun", [this, e, offset] { return m_inner.textRun(e, offset); });
    }
    std::optional<AXElement> lastFocusedElement() override { Held h; return m_inner.lastFocusedElement(); }
    std::optional<qint32> processIdentifier(const AXElement &e) override { Held h; return m_inner.processIdentifier(e); }
    bool isSameElement(const AXElement &a, const AXElement &b) override { Held h; return m_inner.isSameElement(a, b); }
    bool isTerminal(const AXElement &e) override { Held h; return m_inner.isTerminal(e); }
    AXError requestEnhancedUserInterface(qint32 pid, std::optional<double> timeout) override { Held h; return m_inner.requestEnhancedUserInterface(pid, timeout); }
    void beginInspection() override { Held h; m_inner.beginInspection(); }
    void endInspection() override { Held h; m_inner.endInspection(); }
    void prepareInspection() override { Held h; m_inner.prepareInspection(); }
    quint64 timedOutCalls() const override { return m_inner.timedOutCalls(); }

private:
    Accessibility &m_inner;
};

// Notes when the apply begins (the correction is back from the provider).
class NotingTargets final : public TextTargetProviding {
public:
    NotingTargets(std::unique_ptr<TextTargetProviding> inner, std::optional<double> &applyStart)
        : m_inner(std::move(inner)), m_applyStart(applyStart)
    {
    }
    QCoro::Task<TextCorrectionCaptureResult> captureTarget(CancelToken token) override
    {
        return m_inner->captureTarget(token);
    }
    QCoro::Task<TextCorrectionApplicationResult> applyCorrection(TextCorrectionTarget target, QString corrected,
                                                                 CancelToken token,
                                                                 std::function<void()> landedLate) override
    {
        m_applyStart = now();
        if (tracing)
            std::fprintf(stderr, "  %8.1f ms  apply begins\n", now());
        return m_inner->applyCorrection(std::move(target), std::move(corrected), token, std::move(landedLate));
    }
    void restoreSelectionAfterUnchangedCorrection(const TextCorrectionTarget &target) override
    {
        m_inner->restoreSelectionAfterUnchangedCorrection(target);
    }

private:
    std::unique_ptr<TextTargetProviding> m_inner;
    std::optional<double> &m_applyStart;
};

// Runs the event loop until `done` or the time runs out, sleeping while there is nothing to do (the
// main thread's ticker wakes it): a busy loop would count as this process's CPU time.
bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

const QStringList asynchronous{QStringLiteral("fieldText"), QStringLiteral("textReads"),
                               QStringLiteral("textSelection"), QStringLiteral("selectText")};

struct FieldKind {
    QString name, editor, html;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && qstrcmp(argv[1], "--own-clipboard") == 0)
        return ownClipboard(argc, argv);
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const bool trace = arguments.contains(QStringLiteral("--trace"));
    std::unique_ptr<ClipboardOwner> userClipboard;
    if (arguments.contains(QStringLiteral("--user-clipboard")))
        userClipboard = std::make_unique<ClipboardOwner>();
    const int runs = arguments.size() > 1 && arguments.at(1).toInt() > 0 ? arguments.at(1).toInt() : 7;
    const auto valuesOf = [&](const QString &option, const QStringList &fallback) {
        QStringList values;
        for (qsizetype i = 0; i + 1 < arguments.size(); ++i)
            if (arguments.at(i) == option)
                values << arguments.at(i + 1);
        return values.isEmpty() ? fallback : values;
    };
    const QStringList browsers = valuesOf(QStringLiteral("--browser"), {QStringLiteral("chromium"), QStringLiteral("firefox")});
    const QStringList fieldNames = valuesOf(QStringLiteral("--field"), {QStringLiteral("two"), QStringLiteral("forty")});
    const QList<FieldKind> allFields{{QStringLiteral("two"), QStringLiteral("plain"), twoParagraphs()},
                                     {QStringLiteral("forty"), QStringLiteral("plain"), fortyParagraphs()},
                                     {QStringLiteral("quill-two"), QStringLiteral("quill"), twoParagraphs()},
                                     {QStringLiteral("quill-forty"), QStringLiteral("quill"), fortyParagraphs()}};
    const QString missing = test::webEditorsMissing();
    if (!missing.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(missing));
        return 1;
    }
    // Accessibility on, as onboarding leaves it, before any browser starts.
    if (!test::setAccessibilitySwitch(true)) {
        std::fprintf(stderr, "the accessibility switch could not be turned on\n");
        return 1;
    }

    UserDefaults defaults;
    defaults.setString(QString(Preferences::correctionTriggerPreference.key),
                       CorrectionTriggerPreference{CorrectionTriggerKind::keyDown, 100, std::nullopt,
                                                   QStringLiteral("F8")}
                           .storageValue());
    // The engine's sleeps, waited and not ours; traced with the calls.
    MeasuringSleeper sleeper;
    sleeper.slept = [](double seconds, double ms) {
        if (tracing)
            std::fprintf(stderr, "  %8.1f ms  sleep %-16g       %7.2f ms\n", now() - ms, seconds * 1000, ms);
    };
    test::FakeKeyEventSource keys;
    test::FakeApplicationActivity activity;
    test::FakeInputPermission permission(true);
    test::FakeAnnouncer announcer;
    SilentToast toast;
    SlipProvider provider;
    CorrectionShortcutCapture shortcutCapture;
    QList<CorrectionStatus> statuses;

    PortTimes ports;
    TimedPasteboard pasteboard(Pasteboard::system(), ports.clipboard);
    TimedKeystrokePoster keystrokes(KeystrokePoster::system(), ports.keystrokes);
    TimedKeyboardLayout keyboardLayout(KeyboardLayout::system(), ports.layout);
    TimedWorkspace workspace(Workspace::system(), ports.other);
    TimedSecureInput secureInput(SecureInput::system(), ports.other);
    RoadAccessibility accessibility(Accessibility::system());
    ChromeAccessibilityReadiness readiness(accessibility, workspace, UptimeClock::system(), sleeper, defaults);
    std::optional<double> applyStart;

    GlobalCorrectionService::Dependencies deps{
        keys, activity, permission, defaults, UptimeClock::system(), sleeper, toast, announcer,
        keyboardLayout, secureInput, shortcutCapture, {}, {}, {}, [] { return std::optional<QString>(); },
        [&](std::function<PhysicalKeyboardLayout()> layout) -> std::unique_ptr<TextTargetProviding> {
            return std::make_unique<NotingTargets>(
                std::make_unique<TextInsertionEngine>(
                    std::move(layout),
                    TextInsertionEngine::Dependencies{pasteboard, Pasteboard::primarySelection(), keystrokes,
                                                      keyboardLayout, workspace, readiness, secureInput, sleeper,
                                                      UptimeClock::system(),
                                                      qint32(QCoreApplication::applicationPid())}),
                applyStart);
        }};
    GlobalCorrectionService service(provider, nullptr, nullptr,
                                    [&](CorrectionStatus status) { statuses << status; }, deps);
    if (!service.startMonitoring())
        return 1;

    // The main thread's ticks: the largest gap between two, while a run is measured.
    bool measuring = false;
    double largestGap = 0, lastTick = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const double at = now();
        if (measuring) {
            const double gap = at - lastTick;
            largestGap = std::max(largestGap, gap);
            if (tracing && gap > 20)
                std::fprintf(stderr, "  %8.1f ms  main thread held %.1f ms\n", lastTick, gap);
        }
        lastTick = at;
    });
    ticker.start();

    int failures = 0;
    for (const QString &browserName : browsers) {
        std::unique_ptr<test::Browser> browser;
        if (browserName == QLatin1String("chromium"))
            browser = std::make_unique<test::Chromium>();
        else
            browser = std::make_unique<test::Firefox>();
        const QString program = browserName == QLatin1String("chromium") ? QStringLiteral("chromium")
                                                                         : QStringLiteral("firefox-esr");
        if (QStandardPaths::findExecutable(program).isEmpty()) {
            std::fprintf(stderr, "%s is not installed\n", qPrintable(program));
            return 1;
        }
        test::WebEditorPage page;
        const QString firstEditor = allFields.at(0).editor;
        if (!page.listen()
            || !browser->start(page.url(firstEditor),
                               [&] { return page.report().value(QStringLiteral("editor")).toString() == firstEditor; })
            || !browser->focus()) {
            std::fprintf(stderr, "%s did not open the page\n", qPrintable(browserName));
            return 1;
        }
        for (const FieldKind &field : allFields) {
            if (!fieldNames.contains(field.name))
                continue;
            QList<test::WordFix> fixes;
            for (const auto &[wrong, right] : slips)
                fixes.append({wrong, right});
            QList<double> toCorrected, toTold, applyToCorrected, own, cpu, gaps, waited, syncAx, clipboard, posted;
            QMap<QString, QList<double>> callCounts, callTimes;
            int failed = 0;
            // The first correction wakes a browser's accessibility up: not counted.
            for (int run = -1; run < runs; ++run) {
                if (!page.load(field.editor, field.html)) {
                    std::fprintf(stderr, "the page did not load %s\n", qPrintable(field.name));
                    return 1;
                }
                if (userClipboard && !userClipboard->take()) {
                    std::fprintf(stderr, "the user's clipboard could not be taken\n");
                    return 1;
                }
                QTest::qWait(500); // its accessibility hears of the focus a moment later
                const QString before = page.model();
                const QString expected = looks(test::expectedModel(before, fixes));
                statuses.clear();
                calls = {};
                ports.reset();
                sleeper.reset();
                elsewhere.seconds = 0;
                applyStart.reset();
                tracing = traceCalls = trace && run == runs - 1;
                if (tracing)
                    std::fprintf(stderr, "%s, %s: the last run\n", qPrintable(browserName), qPrintable(field.name));
                std::optional<double> corrected;
                const double cpuBefore = processCpuMs();
                runClock.start();
                lastTick = 0;
                largestGap = 0;
                measuring = true;
                keys.keyDown(100);
                const bool told = waitUntil(
                    [&] {
                        if (!corrected && looks(page.model()) == expected)
                            corrected = now();
                        return statuses.size() >= 2;
                    },
                    60000);
                const double toldAt = now();
                measuring = false;
                const double cpuMs = processCpuMs() - cpuBefore;
                tracing = traceCalls = false;
                keys.keyUp(100);
                // The page's report of its model may come after the correction was told, on a loaded machine.
                if (!corrected && waitUntil([&] { return looks(page.model()) == expected; }, 5000))
                    corrected = now();
                const bool ok = told && statuses.last() == CorrectionStatus::success && corrected;
                if (run >= 0 && !ok) {
                    ++failed;
                    std::fprintf(stderr, "%s, %s, run %d: %s; the model reads %s\n", qPrintable(browserName),
                                 qPrintable(field.name), run, !told ? "not told in time"
                                 : statuses.last() != CorrectionStatus::success ? "told as failed" : "not corrected",
                                 qPrintable(page.model()));
                }
                if (run >= 0 && ok) {
                    toCorrected << *corrected;
                    toTold << toldAt;
                    if (applyStart)
                        applyToCorrected << *corrected - *applyStart;
                    own << toldAt - elsewhere.seconds * 1000;
                    cpu << cpuMs;
                    gaps << largestGap;
                    waited << sleeper.waiting.seconds * 1000;
                    double sync = 0;
                    for (auto it = calls.byName.cbegin(); it != calls.byName.cend(); ++it) {
                        callCounts[it.key()] << it.value().first;
                        callTimes[it.key()] << it.value().second;
                        if (!asynchronous.contains(it.key()))
                            sync += it.value().second;
                    }
                    syncAx << sync;
                    clipboard << ports.clipboard * 1000;
                    posted << ports.keystrokes * 1000;
                }
                // The clipboard put back, and the watch for a manager's copy after it ended, before the next.
                QTest::qWait(int((1.0 + CorrectionPaste::managerEchoWindow) * 1000) + 100);
            }
            std::printf("%s, %s (%s): word by word, %lld runs (%d failed)\n", qPrintable(browserName),
                        qPrintable(field.name), qPrintable(field.editor), qlonglong(toCorrected.size()), failed);
            failures += failed;
            if (toCorrected.isEmpty())
                continue;
            print("trigger to model corrected", toCorrected);
            print("trigger to success told", toTold);
            if (!applyToCorrected.isEmpty())
                print("apply begins to model corrected", applyToCorrected);
            print("Qorvel's own work (the rest)", own);
            print("CPU time of the process", cpu);
            print("longest hold of the main thread", gaps);
            print("sleeps as they ran", waited);
            print("  sync accessibility calls", syncAx);
            print("  clipboard (X selections)", clipboard);
            print("  keystrokes (XTest)", posted);
            std::printf("  accessibility calls per run (median count, median total ms):\n");
            for (auto it = callCounts.cbegin(); it != callCounts.cend(); ++it) {
                QList<double> counts = it.value(), times = callTimes.value(it.key());
                std::sort(counts.begin(), counts.end());
                std::sort(times.begin(), times.end());
                std::printf("    %-24s %6g  %9.2f ms\n", qPrintable(it.key()), counts.at(counts.size() / 2),
                            times.at(times.size() / 2));
            }
            std::fflush(stdout);
        }
    }
    return failures ? 1 : 0;
}
