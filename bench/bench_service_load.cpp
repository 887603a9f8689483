// The local Qorvel service under load, as scripts/run starts it: the program qorvel-dev-backend on
// its own, and clients that reach it only over HTTPS, as the application does. Prints corrections per
// second, median and p99 at 1, 8 and 64 clients for a 1000-character text with fresh misspellings in
// every request (slips in words drawn from the whole dictionary, so that the suggestion cache rarely
// knows them) and for one without mistakes, then the service's memory after 10 000 corrections, and
// its memory before and after a flood of connections that never finish (bare connects, handshakes
// abandoned), with how many requests of a real client were answered during the flood.
// Build it in Release; run it when the machine is quiet.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <deque>
#include <optional>
#include <thread>
#include <vector>

namespace {

// 997 characters of plain English, every word in the dictionary.
const QString Paragraph = QStringLiteral(
    "The morning train left the station a little after seven, and most of the people on board were "
    "still holding their coffee with both hands. Outside the windows the fields were covered with a "
    "thin layer of frost, and the light from the low sun made every fence post throw a long shadow "
    "across the grass. A woman near the door was reading a letter she had clearly read many times "
    "before, folding and unfolding it at the same places. Two students argued quietly about a problem "
    "from their mathematics class, drawing diagrams on the back of a ticket. The conductor walked "
    "slowly through the carriage, greeting the regular travellers by name and checking the tickets of "
    "the others without hurry. When the train stopped at the small town by the river, nobody got off, "
    "but an old man climbed in with a basket of apples and offered one to everybody sitting nearby. "
    "By the time the city appeared on the horizon, the frost had melted, the coffee was finished, and "
    "the letter had gone back into its envelope.");

struct Endpoints {
    QUrl base, auth, correction, checkout;
    QSslConfiguration tls;
    qint64 pid = 0;
};

QNetworkRequest jsonRequest(const Endpoints &e, const QUrl &url, const QByteArray &bearer = {})
{
    QNetworkRequest request(url);
    request.setSslConfiguration(e.tls);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!bearer.isEmpty())
        request.setRawHeader("Authorization", bearer);
    return request;
}

struct Reply {
    int status = 0;
    QByteArray body;
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

Reply await(QNetworkReply *reply)
{
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    Reply result{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    reply->deleteLater();
    return result;
}

// Lower-case words of the English dictionary, five letters or more: tens of thousands, so that the
// misspellings below are new to the service's suggestion cache nearly every time.
const QStringList &dictionaryWords()
{
    static const QStringList words = [] {
        QStringList found;
        QFile dic(QStringLiteral("/usr/share/hunspell/en_US.dic"));
        if (!dic.open(QIODevice::ReadOnly))
            return found;
        static const QRegularExpression plain(QStringLiteral("^[a-z]{5,12}$"));
        for (const QByteArray &line : dic.readAll().split('\n')) {
            const QString word = QString::fromUtf8(line.split('/').first().trimmed());
            if (plain.match(word).hasMatch())
                found << word;
        }
        return found;
    }();
    return words;
}

// The text with eight of its words replaced by dictionary words with a typing slip: a swapped pair,
// a letter left out, doubled or replaced.
QString misspelt(QRandomGenerator &random)
{
    static const QRegularExpression word(QStringLiteral("\\b[a-z]{5,}\\b"));
    QList<QRegularExpressionMatch> words;
    for (auto it = word.globalMatch(Paragraph); it.hasNext();)
        words << it.next();
    QString text = Paragraph;
    QList<int> chosen;
    while (chosen.size() < 8) {
        const int index = int(random.bounded(words.size()));
        if (!chosen.contains(index))
            chosen << index;
    }
    std::sort(chosen.begin(), chosen.end(), std::greater<>());
    const QStringList &dictionary = dictionaryWords();
    for (const int index : std::as_const(chosen)) {
        QString w = dictionary.isEmpty() ? words.at(index).captured() : dictionary.at(random.bounded(dictionary.size()));
        const int at = 1 + int(random.bounded(w.size() - 2));
        switch (random.bounded(4)) {
        case 0: std::swap(w[at], w[at + 1]); break;
        case 1: w.remove(at, 1); break;
        case 2: w.insert(at, w.at(at)); break;
        default: w[at] = QChar(u'a' + random.bounded(26)); break;
        }
        text.replace(words.at(index).capturedStart(), words.at(index).capturedLength(), w);
    }
    return text.left(1000);
}

QString recoveryKey()
{
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), 8);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// One phase: `clients` clients, each with its own connection, send corrections until `total` are
// done; a 425 is polled again after its Retry-After, as the application does.
struct Figures {
    int done = 0, failed = 0;
    double seconds = 0;
    std::vector<double> latencies;
};

class Client : public QObject {
public:
    Client(const Endpoints &e, QByteArray bearer, bool withMistakes, std::atomic<int> &remaining, quint32 seed)
        : m_endpoints(e), m_bearer(std::move(bearer)), m_withMistakes(withMistakes), m_remaining(remaining),
          m_random(seed)
    {
    }
    void start()
    {
        m_network = new QNetworkAccessManager(this);
        next();
    }
    std::vector<double> latencies;
    int failed = 0;
    std::function<void()> finished;

private:
    void next()
    {
        if (m_remaining.fetch_sub(1) <= 0) {
            finished();
            return;
        }
        const QJsonObject body{{QStringLiteral("text"), m_withMistakes ? misspelt(m_random) : Paragraph},
                               {QStringLiteral("mode"), QStringLiteral("cloud_fast")},
                               {QStringLiteral("cloudModel"), QStringLiteral("fast")},
                               {QStringLiteral("correctionStyle"), QStringLiteral("proofread")},
                               {QStringLiteral("language"), QStringLiteral("en-US")},
                               {QStringLiteral("correctionId"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                               {QStringLiteral("recoveryKey"), recoveryKey()}};
        m_body = QJsonDocument(body).toJson(QJsonDocument::Compact);
        m_started.start();
        send();
    }
    void send()
    {
        QNetworkReply *reply = m_network->post(jsonRequest(m_endpoints, m_endpoints.correction, m_bearer), m_body);
        connect(reply, &QNetworkReply::finished, this, [this, reply] {
            reply->deleteLater();
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status == 425) {
                QTimer::singleShot(1000, this, [this] { send(); });
                return;
            }
            if (status == 200) {
                latencies.push_back(double(m_started.nsecsElapsed()) / 1e6);
            } else {
                if (failed++ == 0)
                    std::fprintf(stderr, "bench_service_load: a correction failed: %d %s %s\n", status,
                                 reply->readAll().constData(), qPrintable(reply->errorString()));
            }
            next();
        });
    }

    const Endpoints &m_endpoints;
    QByteArray m_bearer;
    bool m_withMistakes;
    std::atomic<int> &m_remaining;
    QRandomGenerator m_random;
    QNetworkAccessManager *m_network = nullptr;
    QByteArray m_body;
    QElapsedTimer m_started;
};

Figures runPhase(const Endpoints &e, const QByteArray &bearer, int clients, int total, bool withMistakes)
{
    std::atomic<int> remaining = total;
    const int threads = std::min(clients, 8);
    std::vector<std::unique_ptr<QThread>> workers;
    std::vector<Client *> all;
    std::atomic<int> running = clients;
    QEventLoop loop;
    QElapsedTimer elapsed;
    elapsed.start();
    for (int t = 0; t < threads; ++t) {
        auto thread = std::make_unique<QThread>();
        for (int c = t; c < clients; c += threads) {
            auto *client = new Client(e, bearer, withMistakes, remaining, quint32(c * 7919 + total));
            client->finished = [&running, &loop] {
                if (running.fetch_sub(1) == 1)
                    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
            };
            client->moveToThread(thread.get());
            QObject::connect(thread.get(), &QThread::started, client, [client] { client->start(); });
            all.push_back(client);
        }
        workers.push_back(std::move(thread));
    }
    for (const auto &thread : workers)
        thread->start();
    loop.exec();
    Figures figures;
    figures.seconds = double(elapsed.nsecsElapsed()) / 1e9;
    for (const auto &thread : workers) {
        thread->quit();
        thread->wait();
    }
    for (Client *client : all) {
        figures.latencies.insert(figures.latencies.end(), client->latencies.begin(), client->latencies.end());
        figures.failed += client->failed;
        delete client;
    }
    figures.done = int(figures.latencies.size());
    std::sort(figures.latencies.begin(), figures.latencies.end());
    return figures;
}

double percentile(const std::vector<double> &sorted, double p)
{
    if (sorted.empty())
        return 0;
    return sorted[std::min(sorted.size() - 1, size_t(p * double(sorted.size())))];
}

QString memoryOf(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    QString rss, peak;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            rss = QString::fromLatin1(line.mid(6).simplified());
        else if (line.startsWith("VmHWM:"))
            peak = QString::fromLatin1(line.mid(6).simplified());
    }
    return QStringLiteral("%1 (peak %2)").arg(rss, peak);
}

// Connects that are never used, kept up to 300 at a time per thread and then closed, oldest first.
void bareConnects(quint16 port, const std::atomic_bool &stop, std::atomic<int> &count)
{
    std::deque<int> open;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    while (!stop) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            break;
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
            open.push_back(fd);
            ++count;
        } else {
            ::close(fd);
        }
        while (open.size() > 300) {
            ::close(open.front());
            open.pop_front();
        }
    }
    for (const int fd : open)
        ::close(fd);
}

// TLS handshakes completed and then abandoned, each with half a request head.
void abandonedHandshakes(const Endpoints &e, const std::atomic_bool &stop, std::atomic<int> &count)
{
    while (!stop) {
        QSslSocket socket;
        socket.setSslConfiguration(e.tls);
        socket.connectToHostEncrypted(e.correction.host(), quint16(e.correction.port()));
        if (socket.waitForEncrypted(5000)) {
            socket.write("POST /api/correct HTTP/1.1\r\nHost: x\r\nContent-Le");
            socket.waitForBytesWritten(1000);
            ++count;
        }
        socket.abort();
    }
}

int fail(const char *what)
{
    std::fprintf(stderr, "bench_service_load: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Another build of the service can be given, to compare.
    const QString program = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(QORVEL_DEV_BACKEND);
    QTemporaryDir data;
    QProcess service;
    service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    service.start(program, {QStringLiteral("--data-dir"), data.filePath(QStringLiteral("service")),
                                                      QStringLiteral("--port"), QStringLiteral("0")});
    QByteArray console;
    auto readUntil = [&](const QByteArray &text) -> std::optional<QByteArray> {
        for (;;) {
            console += service.readAllStandardOutput();
            const qsizetype at = console.indexOf(text);
            if (at >= 0) {
                const qsizetype end = console.indexOf('\n', at);
                if (end >= 0)
                    return console.mid(at + text.size(), end - at - text.size());
            }
            if (!service.waitForReadyRead(20000))
                return std::nullopt;
        }
    };
    if (!service.waitForStarted() || !readUntil("  data "))
        return fail("the service did not start");
    QFile stateFile(QDir(data.filePath(QStringLiteral("service"))).filePath(QStringLiteral("service.json")));
    if (!stateFile.open(QIODevice::ReadOnly))
        return fail("no state file");
    const QJsonObject state = QJsonDocument::fromJson(stateFile.readAll()).object();
    Endpoints e;
    e.auth = QUrl(state[QStringLiteral("authUrl")].toString());
    e.correction = QUrl(state[QStringLiteral("correctionUrl")].toString());
    e.checkout = QUrl(state[QStringLiteral("checkoutUrl")].toString());
    e.pid = qint64(state[QStringLiteral("pid")].toDouble());
    e.tls = QSslConfiguration::defaultConfiguration();
    e.tls.setCaCertificates(QSslCertificate::fromPath(state[QStringLiteral("caFile")].toString()));

    // An account as a user makes one: sign up, the confirmation link from the outbox, sign in, and
    // credits bought through the checkout page.
    QNetworkAccessManager network;
    const QString email = QStringLiteral("load@example.com"), password = QStringLiteral("load password");
    const QJsonObject credentials{{QStringLiteral("email"), email},
                                  {QStringLiteral("password"), password},
                                  {QStringLiteral("installationId"), QStringLiteral("3f1c1a2e-5b6d-4e7f-8a9b-0c1d2e3f4a5b")}};
    QJsonObject signUp = credentials;
    signUp[QStringLiteral("action")] = QStringLiteral("sign_up");
    if (await(network.post(jsonRequest(e, e.auth), QJsonDocument(signUp).toJson())).status != 200)
        return fail("sign-up refused");
    const auto link = readUntil("confirmation e-mail to " + email.toUtf8() + ": ");
    QNetworkRequest confirm{QUrl(QString::fromUtf8(*link))};
    confirm.setSslConfiguration(e.tls);
    confirm.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!link || await(network.get(confirm)).status != 302)
        return fail("confirmation refused");
    QJsonObject signIn = credentials;
    signIn[QStringLiteral("action")] = QStringLiteral("sign_in");
    const Reply session = await(network.post(jsonRequest(e, e.auth), QJsonDocument(signIn).toJson()));
    const QByteArray bearer = "Bearer " + session.json()[QStringLiteral("accessToken")].toString().toLatin1();
    if (session.status != 200)
        return fail("sign-in refused");
    for (int pack = 0; pack < 10; ++pack) {
        const QJsonObject order{{QStringLiteral("pack"), QStringLiteral("extra")},
                                {QStringLiteral("currency"), QStringLiteral("USD")},
                                {QStringLiteral("requestId"), QUuid::createUuid().toString(QUuid::WithoutBraces)}};
        const Reply created = await(network.post(jsonRequest(e, e.checkout, bearer), QJsonDocument(order).toJson()));
        QNetworkRequest pay(QUrl(created.json()[QStringLiteral("checkoutUrl")].toString() + QStringLiteral("/pay")));
        pay.setSslConfiguration(e.tls);
        pay.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        if (created.status != 200 || await(network.post(pay, QByteArray())).status != 200)
            return fail("could not buy credits");
    }
    std::printf("local Qorvel service, pid %lld, %d processor cores; memory after sign-in: %s\n", e.pid,
                QThread::idealThreadCount(), qPrintable(memoryOf(e.pid)));
    std::printf("%-26s %8s %10s %10s %10s %7s\n", "1000 characters", "clients", "per second", "median ms",
                "p99 ms", "failed");
    std::fflush(stdout);

    int corrections = 0;
    for (const bool withMistakes : {true, false}) {
        double single = 0;
        for (const int clients : {1, 8, 64}) {
            const int total = withMistakes ? (clients == 1 ? 40 : clients == 8 ? 200 : 640)
                                           : (clients == 1 ? 400 : clients == 8 ? 2000 : 4000);
            const Figures f = runPhase(e, bearer, clients, total, withMistakes);
            corrections += f.done + f.failed;
            const double rate = f.done / f.seconds;
            if (clients == 1)
                single = rate;
            std::printf("%-26s %8d %10.1f %10.1f %10.1f %7d%s\n",
                        withMistakes ? "8 new misspellings" : "no mistakes", clients, rate,
                        percentile(f.latencies, 0.5), percentile(f.latencies, 0.99), f.failed,
                        clients > 1 ? qPrintable(QStringLiteral("   (%1x one client)").arg(rate / single, 0, 'f', 1)) : "");
            std::fflush(stdout);
        }
    }
    const int rest = std::max(0, 10000 - corrections);
    const Figures memoryRun = runPhase(e, bearer, 64, rest, false);
    corrections += memoryRun.done + memoryRun.failed;
    std::printf("memory after %d corrections: %s\n", corrections, qPrintable(memoryOf(e.pid)));

    // Bodies the service refuses: eight megabytes (refused from their length) and just under the
    // largest it reads (a text too long to correct).
    for (int i = 0; i < 25; ++i) {
        const QJsonObject tooLong{{QStringLiteral("text"), QString(250 * 1000, QLatin1Char('a'))},
                                  {QStringLiteral("mode"), QStringLiteral("cloud_fast")}};
        await(network.post(jsonRequest(e, e.correction, bearer), QJsonDocument(tooLong).toJson(QJsonDocument::Compact)));
        await(network.post(jsonRequest(e, e.correction, bearer), QByteArray(8 * 1024 * 1024, ' ')));
    }
    std::printf("memory after 50 refused bodies of 250 KB and 8 MB: %s\n", qPrintable(memoryOf(e.pid)));

    // A flood of connections for 30 seconds from 8 threads, while a client asks for the service's
    // health on a new connection each time; then the memory once the service has closed them all.
    std::printf("memory before a flood of connections: %s\n", qPrintable(memoryOf(e.pid)));
    std::atomic_bool stop = false;
    std::atomic<int> connects = 0, handshakes = 0;
    std::vector<std::thread> flood;
    for (int i = 0; i < 4; ++i) {
        flood.emplace_back(bareConnects, quint16(e.correction.port()), std::cref(stop), std::ref(connects));
        flood.emplace_back(abandonedHandshakes, std::cref(e), std::cref(stop), std::ref(handshakes));
    }
    QElapsedTimer floodTime;
    floodTime.start();
    int answered = 0, unanswered = 0;
    double slowest = 0;
    QUrl health = e.correction;
    health.setQuery(QStringLiteral("action=health"));
    while (floodTime.elapsed() < 30000) {
        QNetworkRequest probe = jsonRequest(e, health);
        probe.setRawHeader("Connection", "close");
        probe.setTransferTimeout(10000);
        QElapsedTimer probeTime;
        probeTime.start();
        const int status = await(network.get(probe)).status;
        slowest = std::max(slowest, double(probeTime.nsecsElapsed()) / 1e6);
        (status == 200 ? answered : unanswered)++;
    }
    std::printf("memory at the end of the flood: %s\n", qPrintable(memoryOf(e.pid)));
    stop = true;
    for (std::thread &thread : flood)
        thread.join();
    std::printf("flood of 30 s: %d bare connects, %d abandoned handshakes; health requests answered %d, "
                "unanswered %d, slowest %.0f ms\n", connects.load(), handshakes.load(), answered, unanswered, slowest);
    // Handshakes time out after 10 seconds, requests after 30.
    QThread::sleep(35);
    std::printf("memory 35 s after the flood: %s\n", qPrintable(memoryOf(e.pid)));

    service.terminate();
    service.waitForFinished(10000);
    return 0;
}
