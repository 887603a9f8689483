// One correction from trigger to paste against the real text engine and a real target window, with
// an instant correction provider: how long Qorvel's own work takes, apart from the documented waits
// (every sleep the engine requests, timed as it runs) and the target's answers it polls for.
// Run under a display: tests/session/run-in-session.sh build-<x>/bench/bench_correction_round_trip [runs]
#include "TargetApp.h"

#include "capture/ChromeAccessibilityReadiness.h"
#include "correction/trigger/CorrectionShortcutCapture.h"
#include "capture/TextInsertionEngine.h"
#include "core/Clock.h"
#include "core/Sleeper.h"
#include "core/UserDefaults.h"
#include "correction/engine/CorrectionToastPresenting.h"
#include "correction/engine/GlobalCorrectionService.h"
#include "model/CloudCorrectionProviding.h"
#include "model/KeyboardPreferenceKeys.h"
#include "FakeAnnouncer.h"
#include "FakeApplicationActivity.h"
#include "FakeInputPermission.h"
#include "FakeKeyEventSource.h"
#include "platform/KeyboardLayout.h"
#include "platform/KeystrokePoster.h"
#include "platform/Pasteboard.h"
#include "platform/SecureInput.h"
#include "platform/Workspace.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <cstdio>

using namespace qorvel;

namespace {

// Times the engine's sleeps: the span during which at least one of them runs counts as waiting.
class MeasuringSleeper final : public Sleeper {
public:
    double requested = 0;
    double waited = 0;
    void reset() { requested = waited = 0; }

    QCoro::Task<void> sleep(double seconds, CancelToken token) override
    {
        requested += seconds;
        if (m_active++ == 0)
            m_span.start();
        std::exception_ptr error;
        try {
            co_await Sleeper::system().sleep(seconds, token);
        } catch (...) {
            error = std::current_exception();
        }
        if (--m_active == 0)
            waited += m_span.nsecsElapsed() / 1e9;
        if (error)
            std::rethrow_exception(error);
    }

private:
    int m_active = 0;
    QElapsedTimer m_span;
};

class InstantProvider final : public CloudCorrectionProviding {
public:
    QCoro::Task<std::optional<QorvelCorrectionResult>> correctText(QString text, QString, CloudCorrectionModel model,
                                                                   CorrectionWritingMode, CorrectionLanguage,
                                                                   CancelToken) override
    {
        text.replace(QStringLiteral("teh"), QStringLiteral("the"));
        co_return QorvelCorrectionResult{text, std::nullopt, {model}, 0.0};
    }
};

class SilentToast final : public CorrectionToastPresenting {
public:
    void showProcessing(std::optional<CorrectionWritingMode>) override {}
    void showSuccess(std::optional<QString>, std::optional<CorrectionWritingMode>) override {}
    void showError(const QString &) override {}
    void show(const QString &, const QString &, std::optional<QString>, std::optional<CorrectionWritingMode>) override {}
    void forceDismiss() override {}
};

bool spin(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void print(const char *name, QList<double> ms)
{
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms.at(std::min<qsizetype>(ms.size() - 1, qsizetype(q * ms.size()))); };
    std::printf("%-34s median %7.2f  p90 %7.2f  min %7.2f  max %7.2f ms\n", name, at(0.5), at(0.9), ms.first(),
                ms.last());
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(20, atoi(argv[1])) : 30;

    UserDefaults defaults;
    defaults.setString(QString(KeyboardPreferenceKeys::correctionTriggerPreference),
                       CorrectionTriggerPreference{CorrectionTriggerKind::keyDown, 100, std::nullopt,
                                                   QStringLiteral("F8")}
                           .storageValue());
    MeasuringSleeper sleeper;
    test::FakeKeyEventSource keys;
    test::FakeApplicationActivity activity;
    test::FakeInputPermission permission(true);
    test::FakeAnnouncer announcer;
    SilentToast toast;
    InstantProvider provider;
    CorrectionShortcutCapture shortcutCapture;
    QList<CorrectionStatus> statuses;

    GlobalCorrectionService::Dependencies deps{
        keys, activity, permission, defaults, UptimeClock::system(), sleeper, toast, announcer,
        KeyboardLayout::system(), SecureInput::system(), shortcutCapture, {}, {}, {}, [] { return std::optional<QString>(); },
        [&](std::function<PhysicalKeyboardLayout()> layout) -> std::unique_ptr<TextTargetProviding> {
            return std::make_unique<TextInsertionEngine>(
                std::move(layout),
                TextInsertionEngine::Dependencies{Pasteboard::system(), KeystrokePoster::system(),
                                                  KeyboardLayout::system(), Workspace::system(),
                                                  ChromeAccessibilityReadiness::shared(), SecureInput::system(), sleeper,
                                                  UptimeClock::system(),
                                                  qint32(QCoreApplication::applicationPid())});
        }};
    GlobalCorrectionService service(provider, nullptr, nullptr,
                                    [&](CorrectionStatus status) { statuses << status; }, deps);
    if (!service.startMonitoring())
        return 1;

    test::TargetApp target;
    if (!target.start()) {
        std::fprintf(stderr, "the target window did not start\n");
        return 1;
    }

    QList<double> total, own, waits, requested;
    int failures = 0;
    for (int run = 0; run < runs; ++run) {
        const QString text = QStringLiteral("teh cat sat on teh mat, run %1").arg(run);
        QString expected = text;
        expected.replace(QStringLiteral("teh"), QStringLiteral("the"));
        if (!target.setText(QStringLiteral("editor"), text) || !target.command("focus editor")
            || !target.waitForFocus(QStringLiteral("editor")))
            return 1;
        QTest::qWait(50);
        statuses.clear();
        sleeper.reset();

        QElapsedTimer clock;
        clock.start();
        keys.keyDown(100);
        const bool done = spin([&] { return statuses.size() >= 2; }, 10000);
        const double elapsed = clock.nsecsElapsed() / 1e6;
        keys.keyUp(100);
        if (!done || statuses.last() != CorrectionStatus::success
            || !target.waitForText(QStringLiteral("editor"), expected, 3000)) {
            ++failures;
            continue;
        }
        total << elapsed;
        waits << sleeper.waited * 1000;
        requested << sleeper.requested * 1000;
        own << elapsed - sleeper.waited * 1000;
        // Lets the clipboard restore run before the next capture.
        QTest::qWait(1100);
    }

    std::printf("correction round trip, trigger to paste, %lld runs (%d failed)\n", qlonglong(total.size()), failures);
    if (total.isEmpty())
        return 1;
    print("total", total);
    print("waiting (sleeps as they ran)", waits);
    print("sleeps requested", requested);
    print("Qorvel's own work (total - waiting)", own);
    return failures ? 1 : 0;
}
