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
#include "Mousepad.h"
#include "TargetApp.h"

#include "server/LocalQorvelService.h"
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
#include "platform/Accessibility.h"
#include "platform/KeyboardLayout.h"
#include "platform/KeystrokePoster.h"
#include "platform/Pasteboard.h"
#include "platform/SecureInput.h"
#include "platform/SecureRandom.h"
#include "platform/Workspace.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

using namespace qorvel;

namespace {

// The time during which at least one of several overlapping activities runs.
class Span {
public:
    double seconds = 0;
    void enter()
    {
        if (m_active++ == 0)
            m_timer.start();
    }
    void leave()
    {
        if (--m_active == 0)
            seconds += m_timer.nsecsElapsed() / 1e9;
    }

private:
    int m_active = 0;
    QElapsedTimer m_timer;
};

// Waiting for a sleep or for the service: a sleep may run while a request is in flight, and that
// time is taken off Qorvel's own work once.
Span elsewhere;

// Times the engine's sleeps: the span during which at least one of them runs counts as waiting.
class MeasuringSleeper final : public Sleeper {
public:
    double requested = 0;
    Span waiting;
    void reset() { requested = waiting.seconds = 0; }

    QCoro::Task<void> sleep(double seconds, CancelToken token) override
    {
        requested += seconds;
        waiting.enter();
        elsewhere.enter();
        std::exception_ptr error;
        try {
            co_await Sleeper::system().sleep(seconds, token);
        } catch (...) {
            error = std::current_exception();
        }
        elsewhere.leave();
        waiting.leave();
        if (error)
            std::rethrow_exception(error);
    }
};

class InstantProvider final : public CloudCorrectionProviding {
public:
    QCoro::Task<std::optional<QorvelCorrectionResult>> correctText(QString text, QString, CloudCorrectionModel model,
                                                                   CorrectionWritingMode, CorrectionLanguage,
                                                                   CancelToken) override
    {
        text.replace(QStringLiteral("Teh"), QStringLiteral("The"));
        text.replace(QStringLiteral("teh"), QStringLiteral("the"));
        co_return QorvelCorrectionResult{text, std::nullopt, {model}, 0.0};
    }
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
        elsewhere.enter();
        std::exception_ptr error;
        HttpResponse response;
        try {
            response = co_await m_inner->send(std::move(request), token);
        } catch (...) {
            error = std::current_exception();
        }
        elsewhere.leave();
        spent += timer.nsecsElapsed() / 1e9;
        if (error)
            std::rethrow_exception(error);
        co_return response;
    }

private:
    std::shared_ptr<HttpTransport> m_inner;
};

// Time spent in calls to other processes, by port: each decorator times every call of its port.
struct PortTimes {
    double clipboard = 0, keystrokes = 0, accessibility = 0, layout = 0, other = 0;
    int calls = 0;
    void reset()
    {
        clipboard = keystrokes = accessibility = layout = other = 0;
        calls = 0;
    }
};

int *callCounter = nullptr;

bool traceCalls = false;

// Counts one call of a port and adds its time to `into` (the caller's name is the call's label).
class Timed {
public:
    explicit Timed(double &into, const char *label = __builtin_FUNCTION()) : m_into(into), m_label(label)
    {
        if (callCounter)
            ++*callCounter;
        m_timer.start();
    }
    ~Timed()
    {
        m_into += m_timer.nsecsElapsed() / 1e9;
        if (traceCalls)
            std::fprintf(stderr, "TRACE %-28s %7.3f ms\n", m_label, m_timer.nsecsElapsed() / 1e6);
    }
    Timed(const Timed &) = delete;
    Timed &operator=(const Timed &) = delete;

private:
    double &m_into;
    const char *m_label;
    QElapsedTimer m_timer;
};

class TimedPasteboard final : public Pasteboard {
public:
    TimedPasteboard(Pasteboard &inner, double &into) : m_inner(inner), m_into(into)
    {
        connect(&m_inner, &Pasteboard::changed, this, &Pasteboard::changed);
        connect(&m_inner, &Pasteboard::dataRequested, this, &Pasteboard::dataRequested);
    }
    qint64 changeCount() const override { Timed t(m_into); return m_inner.changeCount(); }
    QStringList types() override { Timed t(m_into); return m_inner.types(); }
    std::optional<QByteArray> data(const QString &type) override { Timed t(m_into); return m_inner.data(type); }
    PasteboardValues dataOfTypes(const QStringList &types) override { Timed t(m_into); return m_inner.dataOfTypes(types); }
    std::optional<QString> string() override { Timed t(m_into); return m_inner.string(); }
    TypesAndText typesAndText() override { Timed t(m_into); return m_inner.typesAndText(); }
    std::optional<QString> focusedSelection() override { Timed t(m_into); return m_inner.focusedSelection(); }
    void clear() override { Timed t(m_into); m_inner.clear(); }
    void write(const PasteboardValues &values) override { Timed t(m_into); m_inner.write(values); }
    void writeExactly(const PasteboardValues &values) override { Timed t(m_into); m_inner.writeExactly(values); }

private:
    Pasteboard &m_inner;
    double &m_into;
};

class TimedKeystrokePoster final : public KeystrokePoster {
public:
    TimedKeystrokePoster(KeystrokePoster &inner, double &into) : m_inner(inner), m_into(into) {}
    QList<uint16_t> heldModifierKeys() override { Timed t(m_into); return m_inner.heldModifierKeys(); }
    bool post(const QList<SyntheticKeyEvent> &events) override { Timed t(m_into); return m_inner.post(events); }
    bool postUnlessUserTyped(const QList<SyntheticKeyEvent> &events, quint64 seen) override
    {
        Timed t(m_into);
        return m_inner.postUnlessUserTyped(events, seen);
    }
    quint64 userKeyPresses() override { Timed t(m_into); return m_inner.userKeyPresses(); }

private:
    KeystrokePoster &m_inner;
    double &m_into;
};

class TimedKeyboardLayout final : public KeyboardLayout {
public:
    TimedKeyboardLayout(KeyboardLayout &inner, double &into) : m_inner(inner), m_into(into) {}
    std::optional<KeyboardLayoutData> currentLayout() override { Timed t(m_into); return m_inner.currentLayout(); }
    std::optional<KeyboardLayoutData> asciiCapableLayout() override { Timed t(m_into); return m_inner.asciiCapableLayout(); }
    std::optional<QString> currentIdentifier() override { Timed t(m_into); return m_inner.currentIdentifier(); }

private:
    KeyboardLayout &m_inner;
    double &m_into;
};

class TimedWorkspace final : public Workspace {
public:
    TimedWorkspace(Workspace &inner, double &into) : m_inner(inner), m_into(into) {}
    std::optional<RunningApplication> frontmostApplication() override { Timed t(m_into); return m_inner.frontmostApplication(); }
    bool isRunning(qint32 pid, std::optional<qint64> launchDate) override { Timed t(m_into); return m_inner.isRunning(pid, launchDate); }

private:
    Workspace &m_inner;
    double &m_into;
};

class TimedSecureInput final : public SecureInput {
public:
    TimedSecureInput(SecureInput &inner, double &into) : m_inner(inner), m_into(into) {}
    bool isActive() override { Timed t(m_into); return m_inner.isActive(); }

private:
    SecureInput &m_inner;
    double &m_into;
};

class TimedAccessibility final : public Accessibility {
public:
    TimedAccessibility(Accessibility &inner, double &into) : m_inner(inner), m_into(into) {}
    AXElement applicationElement(qint32 pid) override { Timed t(m_into); return m_inner.applicationElement(pid); }
    AXElement systemWideElement() override { Timed t(m_into); return m_inner.systemWideElement(); }
    std::optional<AXElement> elementAttribute(const AXElement &e, const QString &a) override { Timed t(m_into); return m_inner.elementAttribute(e, a); }
    std::optional<QString> stringAttribute(const AXElement &e, const QString &a) override { Timed t(m_into); return m_inner.stringAttribute(e, a); }
    std::optional<bool> boolAttribute(const AXElement &e, const QString &a) override { Timed t(m_into); return m_inner.boolAttribute(e, a); }
    std::optional<QSet<QString>> attributeNames(const AXElement &e) override { Timed t(m_into); return m_inner.attributeNames(e); }
    bool isAttributeSettable(const AXElement &e, const QString &a) override { Timed t(m_into); return m_inner.isAttributeSettable(e, a); }
    std::optional<AXTextRange> selectedTextRange(const AXElement &e) override { Timed t(m_into); return m_inner.selectedTextRange(e); }
    std::optional<qint32> processIdentifier(const AXElement &e) override { Timed t(m_into); return m_inner.processIdentifier(e); }
    bool isSameElement(const AXElement &a, const AXElement &b) override { Timed t(m_into); return m_inner.isSameElement(a, b); }
    bool isTerminal(const AXElement &e) override { Timed t(m_into); return m_inner.isTerminal(e); }
    AXError requestEnhancedUserInterface(qint32 pid, std::optional<double> timeout) override { Timed t(m_into); return m_inner.requestEnhancedUserInterface(pid, timeout); }
    quint64 timedOutCalls() const override { return m_inner.timedOutCalls(); }

private:
    Accessibility &m_inner;
    double &m_into;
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

// The local Qorvel service in a process of its own, as it always is for the application (its work
// after an answer must not count as ours): this program started again with --serve <folder>, which
// creates a confirmed account with credits, writes the service's CA to <folder>/ca.pem and prints
// "ready <auth URL> <correction URL>". The real cloud client, signed in there, reaches it over HTTPS
// through a transport that times the exchanges.
int serve(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QDir folder(QString::fromLocal8Bit(argv[2]));
    server::LocalQorvelService service(server::LocalQorvelService::Options{folder.filePath(QStringLiteral("service"))});
    QString error;
    if (!service.start(&error)) {
        std::fprintf(stderr, "the local service did not start: %s\n", qPrintable(error));
        return 1;
    }
    if (!service.createConfirmedUser(QStringLiteral("bench@example.com"), QStringLiteral("bench password"))
        || !service.addCredits(QStringLiteral("bench@example.com"), 100))
        return 1;
    QFile ca(folder.filePath(QStringLiteral("ca.pem")));
    if (!ca.open(QIODevice::WriteOnly))
        return 1;
    for (const QSslCertificate &certificate : service.caCertificates())
        ca.write(certificate.toPem());
    ca.close();
    std::printf("ready %s %s\n", qPrintable(service.authUrl().toString()), qPrintable(service.correctionUrl().toString()));
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            QCoreApplication::quit();
    });
    return app.exec();
}

// A user's clipboard held by another program, as after a copy in a browser (plain text and HTML,
// offered by Qt under its many text targets): this program started again with --own-clipboard takes
// the clipboard each time a line arrives on its input and answers "owned".
int ownClipboard(int argc, char **argv)
{
    QApplication app(argc, argv);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            QCoreApplication::quit();
            return;
        }
        auto *mime = new QMimeData;
        mime->setText(QStringLiteral("The user's own clipboard, copied from a web page."));
        mime->setHtml(QStringLiteral("<p>The user's <b>own</b> clipboard, copied from a web page.</p>"));
        QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
        std::printf("owned\n");
        std::fflush(stdout);
    });
    return app.exec();
}

struct ClipboardOwner {
    QProcess process;
    ~ClipboardOwner()
    {
        process.closeWriteChannel();
        if (!process.waitForFinished(5000))
            process.kill();
    }
    bool take()
    {
        if (process.state() == QProcess::NotRunning) {
            process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--own-clipboard")});
            if (!process.waitForStarted())
                return false;
        }
        process.write("take\n");
        // Our own event loop runs meanwhile: the clipboard we held is handed over.
        return spin([this] { return process.canReadLine(); }, 5000) && process.readLine() == "owned\n";
    }
};

struct LocalService {
    QTemporaryDir dir;
    QProcess process;
    QUrl authUrl, correctionUrl;
    std::shared_ptr<QtHttpTransport> https;
    std::shared_ptr<TimingTransport> timing;
    std::unique_ptr<VPSRefreshScheduler> scheduler;
    std::unique_ptr<QorvelAuthService> auth;
    std::unique_ptr<QorvelCloudService> cloud;

    ~LocalService()
    {
        process.closeWriteChannel();
        if (!process.waitForFinished(5000))
            process.kill();
    }

    bool start(Sleeper &retrySleeper)
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve"), dir.path()});
        QByteArray line;
        if (process.waitForStarted()) {
            while (!process.canReadLine() && process.waitForReadyRead(30000)) {
            }
            line = process.readLine().trimmed();
        }
        const QList<QByteArray> words = line.split(' ');
        if (words.size() != 3 || words.first() != "ready") {
            std::fprintf(stderr, "the local service did not start\n");
            return false;
        }
        authUrl = QUrl(QString::fromUtf8(words.at(1)));
        correctionUrl = QUrl(QString::fromUtf8(words.at(2)));
        QFile ca(QDir(dir.path()).filePath(QStringLiteral("ca.pem")));
        if (!ca.open(QIODevice::ReadOnly))
            return false;
        const QString email = QStringLiteral("bench@example.com"), password = QStringLiteral("bench password");
        https = std::make_shared<QtHttpTransport>(Sleeper::system(),
                                                  QtHttpTransport::Options{QSslCertificate::fromData(ca.readAll())});
        timing = std::make_shared<TimingTransport>(https);
        QorvelAuthService::Dependencies authDeps;
        authDeps.authURL = [this] { return std::optional<QUrl>(authUrl); };
        authDeps.send = [transport = https](HttpRequest request) { return transport->send(std::move(request)); };
        // The session stays in memory: a benchmark leaves nothing in the keyring.
        authDeps.storeSession = [](const QByteArray &) { return true; };
        authDeps.deleteSession = [] { return true; };
        authDeps.installationID = [] { return QStringLiteral("5b0e8a7c-1f2d-4e3a-9c8b-7d6e5f4a3b2c"); };
        scheduler = std::make_unique<VPSRefreshScheduler>([] { return double(QDateTime::currentSecsSinceEpoch()); },
                                                          Sleeper::system());
        auth = std::make_unique<QorvelAuthService>(std::move(authDeps), scheduler.get());
        bool signedIn = false;
        [](QorvelAuthService &a, QString e, QString p, bool &out) -> QCoro::Task<void> {
            out = co_await a.signIn(e, p);
        }(*auth, email, password, signedIn);
        spin([&] { return signedIn; }, 20000);
        if (!signedIn) {
            std::fprintf(stderr, "could not sign in on the local service\n");
            return false;
        }
        QorvelCloudService::Dependencies cloudDeps;
        cloudDeps.transport = timing;
        cloudDeps.retrySleeper = &retrySleeper;
        cloudDeps.uptime = &UptimeClock::system();
        cloudDeps.random = &SecureRandom::system();
        cloudDeps.auth = auth.get();
        cloudDeps.endpointURL = [this] { return std::optional<QUrl>(correctionUrl); };
        cloudDeps.healthURL = [] { return std::optional<QUrl>(); };
        cloudDeps.clientVersion = [] { return QStringLiteral("1.0 (bench)"); };
        cloud = std::make_unique<QorvelCloudService>(std::move(cloudDeps));
        return true;
    }
};


// A text field to correct: `prepare` puts the text in it and gives it the keyboard focus, `holds`
// tells whether it ended with the expected text.
class BenchTarget {
public:
    virtual ~BenchTarget() = default;
    virtual const char *name() const = 0;
    virtual bool start() = 0;
    virtual bool prepare(const QString &text) = 0;
    virtual bool holds(const QString &expected) = 0;
};

class QtTarget final : public BenchTarget {
public:
    const char *name() const override { return "Qt target"; }
    bool start() override { return m_target.start(); }
    bool prepare(const QString &text) override
    {
        return m_target.setText(QStringLiteral("editor"), text) && m_target.command("focus editor")
            && m_target.waitForFocus(QStringLiteral("editor"));
    }
    bool holds(const QString &expected) override
    {
        return m_target.waitForText(QStringLiteral("editor"), expected, 3000);
    }

private:
    test::TargetApp m_target;
};

// Mousepad, kept open across the runs as a user's editor is.
class GtkTarget final : public BenchTarget {
public:
    const char *name() const override { return "GTK target (Mousepad)"; }
    bool start() override { return m_mousepad.start(QString()); }
    bool prepare(const QString &text) override { return m_mousepad.typeOver(text); }
    // GTK pastes when the clipboard's answer comes, after the keys that follow the paste: the file is
    // saved again until it holds the expected text or the time runs out.
    bool holds(const QString &expected) override
    {
        std::optional<QString> saved;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 3000) {
            saved = m_mousepad.savedText(300);
            if (saved == expected)
                return true;
        }
        std::fprintf(stderr, "Mousepad holds \"%s\", not \"%s\"\n", qPrintable(saved.value_or(QString())),
                     qPrintable(expected));
        return false;
    }

private:
    test::Mousepad m_mousepad;
};

} // namespace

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
            // Lets the clipboard restore run before the next capture.
            QTest::qWait(1100);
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
