// One correction from trigger to paste against the local Qorvel service over HTTPS: the real text
// engine, a real target window and the real cloud client, signed in on a service started in-process.
// The time splits into the service's (every HTTP exchange, as the client waits for it), the documented
// waits (every sleep requested, timed as it runs) and Qorvel's own work (the rest).
// Run under a display: tests/session/run-in-session.sh build-<x>/bench/bench_cloud_round_trip [runs]
#include "TargetApp.h"

#include "QorvelStandinService.h"
#include "accounts/QorvelAuthService.h"
#include "accounts/VPSRefreshScheduler.h"
#include "cloud/QorvelCloudService.h"
#include "foundation/QtHttpTransport.h"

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
#include "platform/SecureRandom.h"
#include "platform/Workspace.h"

#include <QApplication>
#include <QTemporaryDir>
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

// The time the client spends waiting for the service: connection, TLS, the request and its answer.
class TimingTransport final : public HttpTransport {
public:
    explicit TimingTransport(std::shared_ptr<HttpTransport> inner) : m_inner(std::move(inner)) {}
    double spent = 0;

    QCoro::Task<HttpResponse> send(HttpRequest request, CancelToken token) override
    {
        QElapsedTimer timer;
        timer.start();
        std::exception_ptr error;
        HttpResponse response;
        try {
            response = co_await m_inner->send(std::move(request), token);
        } catch (...) {
            error = std::current_exception();
        }
        spent += timer.nsecsElapsed() / 1e9;
        if (error)
            std::rethrow_exception(error);
        co_return response;
    }

private:
    std::shared_ptr<HttpTransport> m_inner;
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
    const int runs = argc > 1 ? std::max(20, atoi(argv[1])) : 25;

    QTemporaryDir dir;
    standin::QorvelStandinService local(standin::QorvelStandinService::Options{dir.path()});
    QString error;
    if (!local.start(&error)) {
        std::fprintf(stderr, "the local service did not start: %s\n", qPrintable(error));
        return 1;
    }
    const QString email = QStringLiteral("bench@example.com"), password = QStringLiteral("bench password");
    local.createConfirmedUser(email, password);
    local.addCredits(email, 100);
    auto https = std::make_shared<QtHttpTransport>(Sleeper::system(), QtHttpTransport::Options{local.caCertificates()});
    QorvelAuthService::Dependencies authDeps;
    authDeps.authURL = [&local] { return std::optional<QUrl>(local.authUrl()); };
    authDeps.send = [https](HttpRequest request) { return https->send(std::move(request)); };
    // The session stays in memory: a benchmark leaves nothing in the keyring.
    authDeps.storeSession = [](const QByteArray &) { return true; };
    authDeps.deleteSession = [] { return true; };
    authDeps.installationID = [] { return QStringLiteral("5b0e8a7c-1f2d-4e3a-9c8b-7d6e5f4a3b2c"); };
    VPSRefreshScheduler scheduler([] { return double(QDateTime::currentSecsSinceEpoch()); }, Sleeper::system());
    QorvelAuthService auth(std::move(authDeps), &scheduler);
    bool signedIn = false;
    [](QorvelAuthService &a, QString e, QString p, bool &out) -> QCoro::Task<void> {
        out = co_await a.signIn(e, p);
    }(auth, email, password, signedIn);
    spin([&] { return signedIn; }, 20000);
    if (!signedIn) {
        std::fprintf(stderr, "could not sign in on the local service\n");
        return 1;
    }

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
    auto timing = std::make_shared<TimingTransport>(https);
    QorvelCloudService::Dependencies cloudDeps;
    cloudDeps.transport = timing;
    cloudDeps.retrySleeper = &sleeper;
    cloudDeps.uptime = &UptimeClock::system();
    cloudDeps.random = &SecureRandom::system();
    cloudDeps.auth = &auth;
    cloudDeps.endpointURL = [&local] { return std::optional<QUrl>(local.correctionUrl()); };
    cloudDeps.healthURL = [] { return std::optional<QUrl>(); };
    cloudDeps.clientVersion = [] { return QStringLiteral("1.0 (bench)"); };
    QorvelCloudService provider(std::move(cloudDeps));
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
                                                  ChromeAccessibilityReadiness::shared(), defaults, sleeper,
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

    QList<double> total, own, waits, requested, serviceTimes;
    int failures = 0;
    for (int run = 0; run < runs; ++run) {
        const QString text = QStringLiteral("Teh cat sat on teh mat in run %1.").arg(run);
        QString expected = text;
        expected.replace(QStringLiteral("eh "), QStringLiteral("he "));
        if (!target.setText(QStringLiteral("editor"), text) || !target.command("focus editor")
            || !target.waitForFocus(QStringLiteral("editor")))
            return 1;
        QTest::qWait(50);
        statuses.clear();
        sleeper.reset();
        timing->spent = 0;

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
        serviceTimes << timing->spent * 1000;
        own << elapsed - sleeper.waited * 1000 - timing->spent * 1000;
        // Lets the clipboard restore run before the next capture.
        QTest::qWait(1100);
    }

    std::printf("correction round trip against the local service, trigger to paste, %lld runs (%d failed)\n",
                qlonglong(total.size()), failures);
    if (total.isEmpty())
        return 1;
    print("total", total);
    print("service (HTTPS exchanges)", serviceTimes);
    print("waiting (sleeps as they ran)", waits);
    print("sleeps requested", requested);
    print("Qorvel's own work (the rest)", own);
    return failures ? 1 : 0;
}
