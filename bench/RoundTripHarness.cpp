#include "RoundTripHarness.h"

#include "platform/SecureRandom.h"
#include "server/LocalQorvelService.h"

#include <QDateTime>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <unistd.h>

namespace qorvel::bench {

Span elsewhere;
int *callCounter = nullptr;
bool traceCalls = false;

QCoro::Task<void> MeasuringSleeper::sleep(double seconds, CancelToken token)
{
    requested += seconds;
    QElapsedTimer timer;
    timer.start();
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
    if (slept)
        slept(seconds, timer.nsecsElapsed() / 1e6);
    if (error)
        std::rethrow_exception(error);
}

QCoro::Task<std::optional<QorvelCorrectionResult>>
InstantProvider::correctText(QString text, CorrectionPipelineConfiguration configuration, CancelToken)
{
    text.replace(QStringLiteral("Teh"), QStringLiteral("The"));
    text.replace(QStringLiteral("teh"), QStringLiteral("the"));
    co_return QorvelCorrectionResult{text, std::nullopt, {configuration.cloudModel}, 0.0};
}

QCoro::Task<HttpResponse> TimingTransport::send(HttpRequest request, CancelToken token)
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

bool spin(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // Asleep until something happens, as the application's event loop is: a loop that never sleeps
    // would take a core from the threads and programs a correction waits for (the reading thread,
    // the target, the X server), most of all while a reading is under way.
    QTimer heartbeat;
    heartbeat.start(5);
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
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

ClipboardOwner::~ClipboardOwner()
{
    process.closeWriteChannel();
    if (!process.waitForFinished(5000))
        process.kill();
}

bool ClipboardOwner::take()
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

LocalService::~LocalService()
{
    process.closeWriteChannel();
    if (!process.waitForFinished(5000))
        process.kill();
}

bool LocalService::start(Sleeper &retrySleeper)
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
    https = std::make_shared<QtHttpTransport>(Sleeper::system(), UptimeClock::system(),
                                              QtHttpTransport::Options{QSslCertificate::fromData(ca.readAll())});
    timing = std::make_shared<TimingTransport>(https);
    QorvelAuthService::Dependencies authDeps;
    authDeps.authURL = [this] { return std::optional<QUrl>(authUrl); };
    authDeps.send = [transport = https](HttpRequest request) { return transport->send(std::move(request)); };
    // The session stays in memory: a benchmark leaves nothing in the keyring.
    authDeps.storeSession = [](const QByteArray &) { return true; };
    authDeps.deleteSession = [] { return true; };
    authDeps.installationID = [] { return QStringLiteral("5b0e8a7c-1f2d-4e3a-9c8b-7d6e5f4a3b2c"); };
    authDeps.now = [] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; };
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

bool GtkTarget::holds(const QString &expected)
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

} // namespace qorvel::bench
