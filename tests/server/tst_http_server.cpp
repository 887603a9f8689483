// The service's HTTP adapter against clients that misbehave: half-open handshakes, idle and trickling
// connections, more connections than it keeps, and requests that can be read two ways. Its time-outs
// run on a clock the test moves.
#include "server/http/ServiceCertificates.h"
#include "server/http/HttpServer.h"

#include <QSignalSpy>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

using namespace qorvel::server;

class tst_http_server : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::optional<ServiceCertificates> m_certificates;
    std::unique_ptr<HttpServer> m_server;
    qint64 m_clock = 0;
    QList<HttpResponder> m_held; // requests to /hold, unanswered until the test says

    QSslConfiguration serverTls() const
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificateChain({m_certificates->server, m_certificates->authority});
        tls.setPrivateKey(m_certificates->serverKey);
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        return tls;
    }

    std::unique_ptr<QSslSocket> connectTls()
    {
        auto socket = std::make_unique<QSslSocket>();
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates({m_certificates->authority});
        socket->setSslConfiguration(tls);
        socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_server->port());
        // The server answers the handshake on this same thread: wait for it as an event.
        if (!QTest::qWaitFor([&socket] { return socket->isEncrypted(); }, 10000))
            return nullptr;
        return socket;
    }

    std::unique_ptr<QTcpSocket> connectRaw()
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QStringLiteral("127.0.0.1"), m_server->port());
        if (!QTest::qWaitFor([&socket] { return socket->state() == QAbstractSocket::ConnectedState; }, 10000))
            return nullptr;
        return socket;
    }

    // The status of the reply to `request`, or 0 when the connection closed without one.
    static int exchange(QSslSocket &socket, const QByteArray &request)
    {
        socket.write(request);
        return replyStatus(socket);
    }

    static int replyStatus(QSslSocket &socket)
    {
        QByteArray received;
        const bool answered = QTest::qWaitFor([&] {
            received += socket.readAll();
            return received.contains("\r\n\r\n") || socket.state() == QAbstractSocket::UnconnectedState;
        }, 10000);
        if (!answered || !received.startsWith("HTTP/1.1 "))
            return 0;
        return received.mid(9, 3).toInt();
    }

    static bool closedByServer(QAbstractSocket &socket)
    {
        return QTest::qWaitFor([&] {
            socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        }, 10000);
    }

    // A round trip on a connection of its own: the server has read what the clients wrote before it.
    void settle()
    {
        if (!m_sync)
            m_sync = connectTls();
        QCOMPARE(exchange(*m_sync, "GET / HTTP/1.1\r\nHost: x\r\n\r\n"), 200);
    }
    std::unique_ptr<QSslSocket> m_sync;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QString error;
        m_certificates = ServiceCertificates::loadOrCreate(m_dir.path(), &error);
        QVERIFY2(m_certificates, qPrintable(error));
    }

    void init()
    {
        m_clock = 0;
        m_held.clear();
        m_server = std::make_unique<HttpServer>([this](const HttpRequest &request, const HttpResponder &responder) {
            if (request.path == QLatin1String("/hold"))
                m_held.append(responder);
            else
                responder.reply(jsonReply(200, {{QStringLiteral("length"), request.body.size()}}));
        });
        m_server->setClock([this] { return m_clock; });
        QString error;
        QVERIFY2(m_server->listen(serverTls(), 0, &error), qPrintable(error));
    }

    void cleanup()
    {
        m_sync.reset();
        m_server.reset();
    }

    // Each kind of quiet connection is closed once its time is up, not before; a request being
    // answered is never closed for time.
    void timeOutsCloseQuietConnections()
    {
        HttpServer::Limits limits;
        limits.handshakeMilliseconds = 10'000;
        limits.requestMilliseconds = 30'000;
        limits.stallMilliseconds = 30'000;
        limits.idleMilliseconds = 60'000;
        m_server->setLimits(limits);
        auto handshake = connectRaw();      // never says a word
        auto trickle = connectTls();        // a request a byte at a time
        trickle->write("GET / HT");
        auto idle = connectTls();           // one request, then nothing
        QCOMPARE(exchange(*idle, "GET / HTTP/1.1\r\nHost: x\r\n\r\n"), 200);
        auto busy = connectTls();           // waits for its answer
        busy->write("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n");
        QVERIFY(handshake && idle && trickle && busy);
        QTRY_COMPARE(m_held.size(), 1);
        settle();

        m_clock = limits.handshakeMilliseconds - 1;
        m_server->closeExpired();
        QCOMPARE(m_server->connectionCount(), 5);
        m_clock = limits.handshakeMilliseconds;
        m_server->closeExpired();
        QCOMPARE(m_server->connectionCount(), 4);
        QVERIFY(closedByServer(*handshake));

        // Bytes keep coming, but a request's time counts from its first byte.
        m_clock = limits.requestMilliseconds - 1;
        trickle->write("TP/1.1\r\n");
        settle();
        m_server->closeExpired();
        QCOMPARE(trickle->state(), QAbstractSocket::ConnectedState);
        m_clock = limits.requestMilliseconds;
        m_server->closeExpired();
        QVERIFY(closedByServer(*trickle));

        m_clock = limits.idleMilliseconds;
        m_server->closeExpired();
        QVERIFY(closedByServer(*idle));

        m_clock = 100 * limits.idleMilliseconds;
        m_server->closeExpired();
        QCOMPARE(m_server->connectionCount(), 1);
        QCOMPARE(busy->state(), QAbstractSocket::ConnectedState);
        m_held.first().reply(jsonReply(200, {}));
        QCOMPARE(replyStatus(*busy), 200);
    }

    // A request that stops sending is closed after the stall limit, not after the request's whole
    // time: it cannot be pushed out to make room, so it must not keep its place long either.
    void aStalledRequestIsClosedAfterTheStallLimit()
    {
        HttpServer::Limits limits;
        m_server->setLimits(limits);
        auto stalled = connectTls();
        auto trickling = connectTls();
        QVERIFY(stalled && trickling);
        stalled->write("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\nxx");
        trickling->write("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\nxx");
        settle();

        m_clock = limits.stallMilliseconds - 1;
        trickling->write("x");
        settle();
        m_server->closeExpired();
        QCOMPARE(stalled->state(), QAbstractSocket::ConnectedState);
        m_clock = limits.stallMilliseconds;
        m_server->closeExpired();
        QVERIFY(closedByServer(*stalled));
        QCOMPARE(trickling->state(), QAbstractSocket::ConnectedState);
    }

    // Connects that never speak only push out their own kind: an established client idle between
    // requests, one uploading a body and one being answered all outlive a flood of them, and a client
    // that connects during the flood completes its handshake.
    void aFloodOfBareConnectsPushesOutOnlyItsOwnKind()
    {
        HttpServer::Limits limits;
        limits.maxConnections = 5; // the three below, settle()'s and the newcomer
        limits.maxHandshakes = 3;
        m_server->setLimits(limits);
        auto idle = connectTls();
        QVERIFY(idle);
        QCOMPARE(exchange(*idle, "GET / HTTP/1.1\r\nHost: x\r\n\r\n"), 200);
        auto uploading = connectTls();
        QVERIFY(uploading);
        uploading->write("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n" + QByteArray(400, 'x'));
        auto busy = connectTls();
        QVERIFY(busy);
        busy->write("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n");
        QTRY_COMPARE(m_held.size(), 1);
        settle();

        std::vector<std::unique_ptr<QTcpSocket>> flood;
        for (int i = 0; i < 12; ++i) {
            ++m_clock;
            flood.push_back(connectRaw());
            QVERIFY(flood.back());
        }
        QVERIFY(closedByServer(*flood.front()));
        QTRY_COMPARE(m_server->connectionCount(), 4 + limits.maxHandshakes);
        auto newcomer = connectTls();
        QVERIFY(newcomer);

        uploading->write(QByteArray(600, 'x'));
        QCOMPARE(replyStatus(*uploading), 200);
        QCOMPARE(exchange(*idle, "GET / HTTP/1.1\r\nHost: x\r\n\r\n"), 200);
        m_held.takeFirst().reply(jsonReply(200, {}));
        QCOMPARE(replyStatus(*busy), 200);
        QCOMPARE(exchange(*newcomer, "GET / HTTP/1.1\r\nHost: x\r\n\r\n"), 200);
    }

    // When every place is held by a body still arriving, a newcomer still gets one: a body slower than
    // the minimum rate gives way first (the slowest), then a connection between requests, then the
    // body that has been arriving longest.
    void bodiesStillArrivingMakeRoom_data()
    {
        QTest::addColumn<qint64>("elapsed");
        QTest::addColumn<bool>("withIdle");
        QTest::addColumn<QString>("victim");
        QTest::newRow("slow bodies go before an idle client") << qint64(10'000) << true << "slowest";
        QTest::newRow("an idle client goes before fresh bodies") << qint64(1'000) << true << "idle";
        QTest::newRow("fresh bodies only: the oldest goes") << qint64(1'000) << false << "oldest";
    }

    void bodiesStillArrivingMakeRoom()
    {
        QFETCH(qint64, elapsed);
        QFETCH(bool, withIdle);
        QFETCH(QString, victim);
        std::unique_ptr<QSslSocket> idle;
        if (withIdle) {
            idle = connectTls();
            QVERIFY(idle);
            QCOMPARE(exchange(*idle, "GET / HTTP/1.1\r\nHost: x\r\n\r\n"), 200);
        }
        // The oldest body has sent the most, the newest the least.
        std::vector<std::unique_ptr<QSslSocket>> bodies;
        for (int i = 0; i < 3; ++i) {
            ++m_clock;
            bodies.push_back(connectTls());
            QVERIFY(bodies.back());
            bodies.back()->write("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 200000\r\n\r\n"
                                 + QByteArray(300 - 100 * i, 'x'));
        }
        settle();
        m_sync.reset();
        const int held = int(bodies.size()) + (withIdle ? 1 : 0);
        QTRY_COMPARE(m_server->connectionCount(), held);
        HttpServer::Limits limits;
        limits.maxConnections = held;
        limits.requestMilliseconds = limits.stallMilliseconds = 60'000; // not what makes room here
        m_server->setLimits(limits);

        m_clock += elapsed;
        auto newcomer = connectTls();
        QVERIFY(newcomer);
        QCOMPARE(exchange(*newcomer, "GET / HTTP/1.1\r\nHost: x\r\n\r\n"), 200);
        QAbstractSocket *gone = victim == QLatin1String("idle") ? idle.get()
                                : victim == QLatin1String("oldest") ? bodies.front().get()
                                                                    : bodies.back().get();
        QVERIFY(closedByServer(*gone));
        QCOMPARE(m_server->connectionCount(), held);
        for (const auto &body : bodies)
            QVERIFY(body.get() == gone || body->state() == QAbstractSocket::ConnectedState);
    }

    // A client told to come back later is given that long before its connection counts as idle, so
    // that it comes back on the same connection.
    void aClientToldToWaitKeepsItsConnection_data()
    {
        QTest::addColumn<QByteArray>("retryAfter");
        QTest::addColumn<qint64>("kept");
        QTest::newRow("20 s") << QByteArray("20") << qint64(20'000);
        QTest::newRow("not a number of seconds") << QByteArray("soon") << qint64(0);
        QTest::newRow("longer than the idle limit") << QByteArray("86400") << qint64(30'000);
    }

    void aClientToldToWaitKeepsItsConnection()
    {
        QFETCH(QByteArray, retryAfter);
        QFETCH(qint64, kept);
        m_server.reset();
        m_server = std::make_unique<HttpServer>([retryAfter](const HttpRequest &, const HttpResponder &responder) {
            HttpReply reply = errorReply(429, "rate_limited");
            reply.headers.append({QByteArray("Retry-After"), retryAfter});
            responder.reply(reply);
        });
        m_server->setClock([this] { return m_clock; });
        HttpServer::Limits limits;
        limits.idleMilliseconds = 30'000;
        m_server->setLimits(limits);
        QString error;
        QVERIFY2(m_server->listen(serverTls(), 0, &error), qPrintable(error));
        auto client = connectTls();
        QVERIFY(client);
        QCOMPARE(exchange(*client, "GET / HTTP/1.1\r\nHost: x\r\n\r\n"), 429);

        m_clock = limits.idleMilliseconds + kept - 1;
        m_server->closeExpired();
        QCOMPARE(m_server->connectionCount(), 1);
        m_clock = limits.idleMilliseconds + kept;
        m_server->closeExpired();
        QVERIFY(closedByServer(*client));
    }

    // When the established connections are full, a new one takes the place of the one quiet longest,
    // never one whose request is with the handler; when every one's is, the newcomer is closed, and
    // the server goes on once they are answered.
    void aFullServerMakesRoom()
    {
        HttpServer::Limits limits;
        limits.maxConnections = 3;
        m_server->setLimits(limits);
        std::vector<std::unique_ptr<QSslSocket>> clients;
        for (int i = 0; i < 3; ++i) {
            ++m_clock;
            clients.push_back(connectTls());
            QVERIFY(clients.back());
            QCOMPARE(exchange(*clients.back(), "GET / HTTP/1.1\r\nHost: x\r\n\r\n"), 200);
        }
        // The quietest of all starts a body: it stays, and the next quietest makes room.
        clients.at(0)->write("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nxxxxx");
        ++m_clock;
        clients.at(2)->write("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n");
        QTRY_COMPARE(m_held.size(), 1);
        ++m_clock;
        auto fourth = connectTls();
        QVERIFY(fourth);
        QVERIFY(closedByServer(*clients.at(1)));
        fourth->write("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n");
        QTRY_COMPARE(m_held.size(), 2);

        clients.at(0)->write("xxxxx");
        QCOMPARE(replyStatus(*clients.at(0)), 200);
        clients.at(0)->write("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n");
        QTRY_COMPARE(m_held.size(), 3);

        ++m_clock;
        auto refused = connectTls();
        QVERIFY(!refused || closedByServer(*refused));
        for (const HttpResponder &held : std::as_const(m_held))
            held.reply(jsonReply(200, {}));
        m_held.clear();
        QCOMPARE(replyStatus(*clients.at(0)), 200);
        QCOMPARE(replyStatus(*clients.at(2)), 200);
        QCOMPARE(replyStatus(*fourth), 200);
        ++m_clock;
        auto later = connectTls();
        QVERIFY(later);
        QCOMPARE(exchange(*later, "GET / HTTP/1.1\r\nHost: x\r\n\r\n"), 200);
    }

    // A client that sends a whole body over the limit before it reads gets the refusal, not a reset.
    void anOversizeBodyIsReadToItsRefusal()
    {
        auto client = connectTls();
        QVERIFY(client);
        const QByteArray body(4 * HttpServer::MaxBodyBytes, 'x');
        client->write("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n");
        client->write(body);
        QVERIFY(QTest::qWaitFor([&] { return client->bytesToWrite() == 0 && client->encryptedBytesToWrite() == 0; }, 10000));
        QCOMPARE(replyStatus(*client), 413);
        QVERIFY(closedByServer(*client));
    }

    // Requests sent behind one being answered wait for it (no more than one request is read ahead),
    // and are all answered, in order, once it is.
    void requestsBehindAHeldOneWait()
    {
        auto client = connectTls();
        QVERIFY(client);
        const QByteArray body(200 * 1024, 'x');
        QByteArray requests = "GET /hold HTTP/1.1\r\nHost: x\r\n\r\n";
        for (int i = 0; i < 3; ++i)
            requests += "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        client->write(requests);
        QTRY_COMPARE(m_held.size(), 1);
        m_held.first().reply(jsonReply(200, {{QStringLiteral("length"), -1}}));
        QByteArray received;
        QVERIFY(QTest::qWaitFor([&] {
            received += client->readAll();
            return received.count("HTTP/1.1 200") == 4;
        }, 10000));
        QCOMPARE(received.count("{\"length\":204800}"), 3);
        QVERIFY(received.indexOf("{\"length\":-1}") < received.indexOf("{\"length\":204800}"));
    }

    // A request whose body can be read two ways is refused before any handler sees it.
    void ambiguousRequestsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("status");
        QTest::newRow("two different lengths") << QByteArray("Content-Length: 2\r\nContent-Length: 4\r\n") << 400;
        QTest::newRow("a list of lengths") << QByteArray("Content-Length: 4, 4\r\n") << 400;
        QTest::newRow("a length and chunks") << QByteArray("Content-Length: 4\r\nTransfer-Encoding: chunked\r\n") << 411;
        QTest::newRow("more than a correction can need")
            << QByteArray("Content-Length: " + QByteArray::number(HttpServer::MaxBodyBytes + 1) + "\r\n") << 413;
        QTest::newRow("the same length twice") << QByteArray("Content-Length: 4\r\nContent-Length: 4\r\n") << 200;
    }

    void ambiguousRequestsAreRefused()
    {
        QFETCH(QByteArray, head);
        QFETCH(int, status);
        auto client = connectTls();
        QVERIFY(client);
        QCOMPARE(exchange(*client, "POST / HTTP/1.1\r\nHost: x\r\n" + head + "\r\nbody"), status);
    }
};

QTEST_GUILESS_MAIN(tst_http_server)
#include "tst_http_server.moc"
