// One correction from trigger to paste against the real text engine and real target windows (the Qt
// test target and Mousepad, a Debian GTK editor): how long Qorvel's own work takes, apart from the
// documented waits (every sleep the engine requests, timed as it runs) and the target's answers it
// polls for. By default the correction provider answers at once; with --local-service it is the real
// cloud client, signed in on the local Qorvel service (started as a process of its own) and reached
// over HTTPS, and the service's time (every HTTP exchange, as the client waits for it) is told apart
// too.
// Run under a display:
//   tests/session/run-in-session.sh build-<x>/bench/bench_correction_round_trip [runs] [--local-service]
//                                                                                [--target qt|gtk] [--trace]
//                                                                                [--user-clipboard]
// --trace prints every call to another process of the last run, with its time. --user-clipboard has
// another program hold the clipboard (text and HTML) before each run, to be saved and put back.
#include "RoundTripHarness.h"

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
#include <QTest>

#include <algorithm>
#include <cstdio>

using namespace qorvel;
using namespace qorvel::bench;

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--serve") == 0)
        return serve(argc, argv);
    if (argc == 2 && qstrcmp(argv[1], "--own-clipboard") == 0)
        return ownClipboard(argc, argv);
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const bool withService = arguments.contains(QStringLiteral("--local-service"));
    const bool trace = arguments.contains(QStringLiteral("--trace"));
    std::unique_ptr<ClipboardOwner> userClipboard;
    if (arguments.contains(QStringLiteral("--user-clipboard")))
        userClipboard = std::make_unique<ClipboardOwner>();
    const int runs = arguments.size() > 1 && arguments.at(1).toInt() > 0 ? std::max(20, arguments.at(1).toInt()) : 25;

    UserDefaults defaults;
    defaults.setString(QString(Preferences::correctionTriggerPreference.key),
                       CorrectionTriggerPreference{CorrectionTriggerKind::keyDown, 100, std::nullopt,
                                                   QStringLiteral("F8")}
                           .storageValue());
    MeasuringSleeper sleeper;
    test::FakeKeyEventSource keys;
    test::FakeApplicationActivity activity;
    test::FakeInputPermission permission(true);
    test::FakeAnnouncer announcer;
    SilentToast toast;
    InstantProvider instant;
    std::unique_ptr<LocalService> local;
    if (withService) {
        local = std::make_unique<LocalService>();
        if (!local->start(sleeper))
            return 1;
    }
    CloudCorrectionProviding &provider = local ? static_cast<CloudCorrectionProviding &>(*local->cloud) : instant;
    CorrectionShortcutCapture shortcutCapture;
    QList<CorrectionStatus> statuses;

    PortTimes ports;
    callCounter = &ports.calls;
    TimedPasteboard pasteboard(Pasteboard::system(), ports.clipboard);
    TimedKeystrokePoster keystrokes(KeystrokePoster::system(), ports.keystrokes);
    TimedKeyboardLayout keyboardLayout(KeyboardLayout::system(), ports.layout);
    TimedWorkspace workspace(Workspace::system(), ports.other);
    TimedSecureInput secureInput(SecureInput::system(), ports.other);
    TimedAccessibility accessibility(Accessibility::system(), ports.accessibility);
    ChromeAccessibilityReadiness readiness(accessibility, workspace, UptimeClock::system(), sleeper, defaults);

    GlobalCorrectionService::Dependencies deps{
        keys, activity, permission, defaults, UptimeClock::system(), sleeper, toast, announcer,
        keyboardLayout, secureInput, shortcutCapture, {}, {}, {}, [] { return std::optional<QString>(); },
        [&](std::function<PhysicalKeyboardLayout()> layout) -> std::unique_ptr<TextTargetProviding> {
            return std::make_unique<TextInsertionEngine>(
                std::move(layout),
                TextInsertionEngine::Dependencies{pasteboard, Pasteboard::primarySelection(), keystrokes, keyboardLayout,
                                                  workspace, readiness,
                                                  secureInput, sleeper,
                                                  UptimeClock::system(),
                                                  qint32(QCoreApplication::applicationPid())});
        }};
    GlobalCorrectionService service(provider, nullptr, nullptr,
                                    [&](CorrectionStatus status) { statuses << status; }, deps);
    if (!service.startMonitoring())
        return 1;

    const qsizetype targetAt = arguments.indexOf(QStringLiteral("--target"));
    const QString only = targetAt >= 0 ? arguments.value(targetAt + 1) : QString();
    std::vector<std::unique_ptr<BenchTarget>> targets;
    if (only.isEmpty() || only == QLatin1String("qt"))
        targets.push_back(std::make_unique<QtTarget>());
    if (only.isEmpty() || only == QLatin1String("gtk"))
        targets.push_back(std::make_unique<GtkTarget>());

    int failures = 0;
    for (const auto &target : targets) {
        if (!target->start()) {
            std::fprintf(stderr, "the %s did not start\n", target->name());
            return 1;
        }
        QList<double> total, own, waits, requested, serviceTimes, clipboard, posted, inspection, layout, other, calls;
        int failed = 0;
        for (int run = 0; run < runs; ++run) {
            const QString text = QStringLiteral("Teh cat sat on teh mat in run %1.").arg(run);
            QString expected = text;
            expected.replace(QStringLiteral("eh "), QStringLiteral("he "));
            if (!target->prepare(text))
                return 1;
            if (userClipboard && !userClipboard->take()) {
                std::fprintf(stderr, "the user's clipboard could not be taken\n");
                return 1;
            }
            QTest::qWait(50);
            statuses.clear();
            sleeper.reset();
            elsewhere.seconds = 0;
            ports.reset();
            if (local)
                local->timing->spent = 0;

            traceCalls = trace && run == runs - 1;
            QElapsedTimer clock;
            clock.start();
            keys.keyDown(100);
            const bool done = spin([&] { return statuses.size() >= 2; }, 10000);
            const double elapsed = clock.nsecsElapsed() / 1e6;
            keys.keyUp(100);
            if (!done || statuses.last() != CorrectionStatus::success || !target->holds(expected)) {
                ++failed;
                continue;
            }
            total << elapsed;
            waits << sleeper.waiting.seconds * 1000;
            requested << sleeper.requested * 1000;
            const double service = local ? local->timing->spent * 1000 : 0;
            serviceTimes << service;
            own << elapsed - elsewhere.seconds * 1000;
            clipboard << ports.clipboard * 1000;
            posted << ports.keystrokes * 1000;
            inspection << ports.accessibility * 1000;
            layout << ports.layout * 1000;
            calls << ports.calls;
            other << ports.other * 1000;
            // Lets the clipboard restore, and the watch for a manager's copy after it, end before the
            // next capture: a sleep still running when the next run starts would count as its waiting.
            QTest::qWait(int((1.0 + CorrectionPaste::managerEchoWindow) * 1000) + 100);
        }

        std::printf("%s: correction round trip%s, trigger to paste, %lld runs (%d failed)\n", target->name(),
                    local ? " against the local service" : "", qlonglong(total.size()), failed);
        failures += failed;
        if (total.isEmpty())
            continue;
        print("total", total);
        if (local)
            print("service (HTTPS exchanges)", serviceTimes);
        print("waiting (sleeps as they ran)", waits);
        print("sleeps requested", requested);
        print("Qorvel's own work (the rest)", own);
        std::sort(calls.begin(), calls.end());
        std::printf("  of which, in calls to other processes (median %g calls):\n", calls.at(calls.size() / 2));
        print("  clipboard (X selections)", clipboard);
        print("  keystrokes (XTest)", posted);
        print("  inspection (AT-SPI)", inspection);
        print("  keyboard layout (XKB)", layout);
        print("  focus, grab probe", other);
        std::fflush(stdout);
    }
    return failures ? 1 : 0;
}
