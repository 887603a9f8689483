// Memory of one correction whose reply is 50 MB: the local Qorvel service, in a process of its own,
// answers every correction with a 50 MB body, and the HTTPS transport reads it under the limit the
// correction call sets for its text, then with no limit, as a reply was read before. Prints this
// process's resident memory at idle, at its peak during each reply and after it; not a test.
//   bench_reply_memory            (starts `bench_reply_memory --serve <folder>` itself)
#include "cloud/QorvelCorrectionWire.h"
#include "core/Clock.h"
#include "core/Sleeper.h"
#include "foundation/QtHttpTransport.h"
#include "server/LocalQorvelService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QTemporaryDir>

#include <cstdio>
#include <limits>
#include <unistd.h>

using namespace qorvel;
using server::LocalQorvelService;
using server::ScriptedReply;

namespace {

constexpr qint64 replyBytes = 50LL * 1000 * 1000;

int fail(const char *what)
{
    std::fprintf(stderr, "bench_reply_memory: %s\n", what);
    return 1;
}

// The service with every correction answered by the 50 MB reply; serves until standard input closes.
int serve(const QString &folder)
{
    LocalQorvelService service(LocalQorvelService::Options{folder});
    QString error;
    if (!service.start(&error))
        return fail(qPrintable(error));
    QByteArray body = "{\"correction\":\"";
    body.append(QByteArray(replyBytes - body.size() - 2, 'a'));
    body.append("\"}");
    service.script(QStringLiteral("/api/correct"), ScriptedReply{200, body, {{"Content-Type", "application/json"}}},
                   1000);
    std::printf("ready %s %s\n", qPrintable(service.correctionUrl().toString()), qPrintable(service.caCertificatePath()));
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&input] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    return QCoreApplication::exec();
}

// "VmRSS" or "VmHWM" of this process, in MB.
double memoryMB(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

// Starts the peak anew (Linux's clear_refs 5).
void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

void settle()
{
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct Outcome {
    std::optional<HttpResponse> response;
    QString error;
};

Outcome send(QtHttpTransport &transport, HttpRequest request)
{
    auto out = std::make_shared<Outcome>();
    auto done = std::make_shared<bool>(false);
    [](QtHttpTransport &t, HttpRequest r, std::shared_ptr<Outcome> o, std::shared_ptr<bool> d) -> QCoro::Task<void> {
        try {
            o->response = co_await t.send(std::move(r));
        } catch (const std::exception &e) {
            o->error = QString::fromUtf8(e.what());
        }
        *d = true;
    }(transport, std::move(request), out, done);
    while (!*done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return *out;
}

void run(QtHttpTransport &transport, const QUrl &url, const char *name, qint64 limit, const QString &text)
{
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"Content-Type", "application/json"}};
    request.body = "{\"text\":\"" + text.toUtf8() + "\"}";
    request.maximumResponseBytes = limit;
    settle();
    resetPeak();
    const double idle = memoryMB("VmRSS");
    QElapsedTimer timer;
    timer.start();
    Outcome outcome = send(transport, request);
    const qint64 ms = timer.elapsed();
    const double peak = memoryMB("VmHWM");
    const QString result = outcome.response
        // The service always answers with a body: an empty one was refused as too large.
        ? QStringLiteral("status %1, %2").arg(outcome.response->status).arg(outcome.response->body.isEmpty()
                                                                                 ? QStringLiteral("refused as too large")
                                                                                 : QStringLiteral("%1 bytes read").arg(outcome.response->body.size()))
        : QStringLiteral("error: ") + outcome.error;
    outcome = {};
    settle();
    std::printf("%-10s limit %10lld B: %s in %lld ms; RSS idle %.1f MB, peak %.1f MB, after %.1f MB\n", name,
                limit, qPrintable(result), ms, idle, peak, memoryMB("VmRSS"));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--serve")
        return serve(QString::fromLocal8Bit(argv[2]));

    QTemporaryDir folder;
    QProcess service;
    service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    service.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve"), folder.filePath(QStringLiteral("service"))});
    if (!service.waitForStarted() || !service.waitForReadyRead(60000))
        return fail("the local service did not start");
    const QList<QByteArray> ready = service.readLine().trimmed().split(' ');
    if (ready.size() != 3 || ready[0] != "ready")
        return fail("the local service did not say where it listens");
    const QUrl url(QString::fromUtf8(ready[1]));
    QFile ca(QString::fromLocal8Bit(ready[2]));
    if (!ca.open(QIODevice::ReadOnly))
        return fail("no certificate authority");

    QtHttpTransport transport(Sleeper::system(), UptimeClock::system(), {QSslCertificate::fromData(ca.readAll(), QSsl::Pem)});
    // A correction of 500 characters; the service's answer to it is 50 MB whatever it is sent.
    const QString text = QStringLiteral("teh ").repeated(125);
    std::printf("reply of %lld bytes to a correction of %lld characters\n", replyBytes, qint64(text.size()));
    // The first exchange sets up TLS; the figures below start from there.
    run(transport, url, "warm-up", QorvelCorrectionWire::maximumReplyBytes(text), text);
    run(transport, url, "bounded", QorvelCorrectionWire::maximumReplyBytes(text), text);
    run(transport, url, "unbounded", std::numeric_limits<qint64>::max() / 2, text);

    service.closeWriteChannel();
    service.waitForFinished(10000);
    return 0;
}
