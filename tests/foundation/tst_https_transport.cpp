#include "foundation/QtHttpTransport.h"

#include "server/LocalQorvelService.h"
#include "core/MainBundle.h"
#include "foundation/QorvelRuntimeConfiguration.h"
#include "fakes/VirtualTime.h"
#include "model/NetworkError.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using namespace qorvel;
using qorvel::server::LocalQorvelService;
using qorvel::server::ScriptedReply;

namespace {

// Plain HTTP that answers any request with a body of `total` bytes, written only as fast as the
// client takes it, and counts the bytes that left: what a client stops reading is never sent.
class StreamingServer : public QObject {
public:
    StreamingServer(qint64 total, bool declaresLength) : m_total(total), m_declaresLength(declaresLength)
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *socket = m_server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                m_request += socket->readAll();
                if (!m_answered && m_request.contains("\r\n\r\n")) {
                    m_answered = true;
                    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n";
                    if (m_declaresLength)
                        head += "Content-Length: " + QByteArray::number(m_total) + "\r\n";
                    socket->write(head + "\r\n");
                    feed(socket);
                }
            });
            connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket](qint64 bytes) {
                sent += bytes;
                feed(socket);
            });
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/api/correct").arg(m_server.serverPort())); }

    qint64 sent = 0;

private:
    void feed(QTcpSocket *socket)
    {
        constexpr qint64 piece = 64 * 1024;
        while (m_queued < m_total && socket->bytesToWrite() < 4 * piece && socket->state() == QAbstractSocket::ConnectedState) {
            const qint64 size = std::min(piece, m_total - m_queued);
            socket->write(QByteArray(size, ' '));
            m_queued += size;
        }
        if (m_queued >= m_total && socket->bytesToWrite() == 0)
            socket->disconnectFromHost();
    }

    QTcpServer m_server;
    qint64 m_total;
    bool m_declaresLength;
    QByteArray m_request;
    bool m_answered = false;
    qint64 m_queued = 0;
};

} // namespace

// The HTTPS transport against the local service: what it sends, what it keeps, how it ends.
class TestHttpsTransport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QString error;
        m_service.setRequestLogging(true);
        QVERIFY2(m_service.start(&error), qPrintable(error));
    }
    void init() { m_service.clearScripts(); m_service.clearRequests(); }

    void cookiesAreNeitherKeptNorSent()
    {
        QtHttpTransport transport(m_time, m_time, {m_service.caCertificates()});
        m_service.script(QStringLiteral("sign_in"),
                         ScriptedReply{200, "{}", {{"Set-Cookie", "tracker=1; Path=/; Secure"}}}, 2);
        const HttpRequest request{"POST", m_service.authUrl(), {{"Content-Type", "application/json"}},
                                  R"({"action":"sign_in"})"};
        const HttpResponse first = QCoro::waitFor(transport.send(request));
        QCOMPARE(first.status, 200);
        QCOMPARE(first.header("set-cookie"), QByteArray("tracker=1; Path=/; Secure"));
        QCoro::waitFor(transport.send(request));
        QCOMPARE(m_service.requests().size(), 2);
        QVERIFY(m_service.requests().last().header("Cookie").isEmpty());
        QCOMPARE(m_service.requests().last().json().value(QStringLiteral("action")).toString(), QStringLiteral("sign_in"));
    }

    void cancellingAbortsTheRequest()
    {
        QtHttpTransport transport(m_time, m_time, {m_service.caCertificates()});
        m_service.script(QStringLiteral("sign_in"), ScriptedReply{200, {}, {}, true});
        CancelToken token;
        bool cancelled = false;
        bool done = false;
        [](QtHttpTransport &t, QUrl url, CancelToken tok, bool &c, bool &d) -> QCoro::Task<void> {
            // Named: GCC 12 mishandles temporaries inside a co_await expression.
            HttpRequest request{"POST", url, {}, R"({"action":"sign_in"})"};
            try {
                co_await t.send(std::move(request), tok);
            } catch (const CancellationError &) {
                c = true;
            } catch (...) {
            }
            d = true;
        }(transport, m_service.authUrl(), token, cancelled, done);
        QTRY_COMPARE(m_service.count(QStringLiteral("sign_in")), 1);
        token.cancel();
        QTRY_VERIFY(done);
        QVERIFY(cancelled);
    }

    // A reply over its request's limit stops being read there, whether its length is declared or not;
    // one at the limit is read whole.
    void answerBodyIsBoundedWhileRead_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<bool>("declared");
        QTest::addColumn<bool>("tooLarge");
        constexpr qint64 fiftyMB = 50LL * 1000 * 1000;
        QTest::newRow("50 MB, declared") << fiftyMB << true << true;
        QTest::newRow("50 MB, until the connection closes") << fiftyMB << false << true;
        QTest::newRow("one byte over, declared") << kLimit + 1 << true << true;
        QTest::newRow("one byte over, until the connection closes") << kLimit + 1 << false << true;
        QTest::newRow("at the limit") << kLimit << false << false;
    }
    void answerBodyIsBoundedWhileRead()
    {
        QFETCH(qint64, total);
        QFETCH(bool, declared);
        QFETCH(bool, tooLarge);
        StreamingServer server(total, declared);
        QtHttpTransport transport(m_time, m_time);
        HttpRequest request{"POST", server.url(), {{"Content-Type", "application/json"}}, "{}"};
        request.maximumResponseBytes = kLimit;
        const HttpResponse response = QCoro::waitFor(transport.send(request));
        QCOMPARE(response.status, 200);
        QCOMPARE(response.body.size(), tooLarge ? 0 : total);
        // Socket buffers hold a few megabytes at most: the rest of 50 MB was never asked for.
        QVERIFY2(server.sent < std::max<qint64>(total / 2, kLimit + 4096), qPrintable(QString::number(server.sent)));
    }

    // A failure tells whether the request was for this computer: nothing listening on a loopback port
    // means a local service that is not running, not a missing internet.
    void refusedLoopbackIsThisComputer_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("127.0.0.1") << "127.0.0.1";
        QTest::newRow("localhost") << "localhost";
    }
    void refusedLoopbackIsThisComputer()
    {
        QFETCH(QString, host);
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        QtHttpTransport transport(m_time, m_time);
        const HttpRequest request{"GET", QUrl(QStringLiteral("https://%1:%2/api/correct").arg(host).arg(port)), {}, {}};
        std::optional<NetworkError> failure;
        QCoro::waitFor([](QtHttpTransport &t, HttpRequest r, std::optional<NetworkError> &out) -> QCoro::Task<void> {
            try {
                co_await t.send(std::move(r));
            } catch (const NetworkError &error) {
                out = error;
            }
        }(transport, request, failure));
        QVERIFY(failure);
        QCOMPARE(failure->code(), URLErrorCode::cannotConnectToHost);
        QCOMPARE(failure->endpoint(), NetworkEndpoint::thisComputer);
    }

    void endpointOfAddress_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("thisComputer");
        QTest::newRow("IPv4 loopback") << "https://127.0.0.1:8443/api/correct" << true;
        QTest::newRow("other IPv4 loopback") << "https://127.8.9.10/" << true;
        QTest::newRow("IPv6 loopback") << "https://[::1]:8443/" << true;
        QTest::newRow("localhost, any case") << "https://LocalHost/" << true;
        QTest::newRow("a name under localhost") << "https://app.localhost/" << true;
        QTest::newRow("service") << "https://api.qorvel.com/api/correct" << false;
        QTest::newRow("name starting with localhost") << "https://localhost.example.com/" << false;
        QTest::newRow("private address") << "https://10.0.0.1/" << false;
        QTest::newRow("any address") << "https://0.0.0.0/" << false;
    }
    void endpointOfAddress()
    {
        QFETCH(QString, url);
        QFETCH(bool, thisComputer);
        QCOMPARE(QtHttpTransport::endpoint(QUrl(url)) == NetworkEndpoint::thisComputer, thisComputer);
    }

    void trustedAuthorityOfTheBundle()
    {
        QTemporaryDir dir;
        const QString pem = dir.filePath(QStringLiteral("ca.pem"));
        QVERIFY(QFile::copy(m_service.caCertificatePath(), pem));
        const MainBundle bundle({{QStringLiteral("QorvelTrustedCAFile"), pem}});
        const QorvelRuntimeConfiguration test{QStringLiteral("com.qorvel.app.test"), QStringLiteral("test"), {}, false};
        const QorvelRuntimeConfiguration production{QStringLiteral("com.qorvel.app"), QStringLiteral("production"), {}, false};
        QString error;
        QCOMPARE(QtHttpTransport::bundleOptions(bundle, test, &error).additionalCACertificates, m_service.caCertificates());
        QVERIFY(error.isEmpty());
        QVERIFY(QtHttpTransport::bundleOptions(bundle, production, &error).additionalCACertificates.isEmpty());
        QVERIFY(!error.isEmpty());
        const MainBundle missing({{QStringLiteral("QorvelTrustedCAFile"), dir.filePath(QStringLiteral("none.pem"))}});
        error.clear();
        QVERIFY(QtHttpTransport::bundleOptions(missing, test, &error).additionalCACertificates.isEmpty());
        QVERIFY(!error.isEmpty());
        QVERIFY(QtHttpTransport::bundleOptions(MainBundle(), test).additionalCACertificates.isEmpty());
    }

private:
    static constexpr qint64 kLimit = 256 * 1024;
    QTemporaryDir m_dir;
    LocalQorvelService m_service{LocalQorvelService::Options{m_dir.filePath(QStringLiteral("service"))}};
    test::VirtualTime m_time{0};
};

QTEST_GUILESS_MAIN(TestHttpsTransport)
#include "tst_https_transport.moc"
