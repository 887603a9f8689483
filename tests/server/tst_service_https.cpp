#include "LocalServiceFixture.h"

#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

using namespace qorvel::server;
using namespace qorvel::test;

// The service's HTTPS: whom it trusts, certificates made again when damaged, connections that never
// finish their handshake.
class tst_service_https : public QObject, private LocalServiceFixture {
    Q_OBJECT

private Q_SLOTS:
    void init() { startService(); }
    void cleanup() { stopService(); }

    void tlsTrustsOnlyTheServiceAuthority()
    {
        // The system's authorities alone refuse the certificate; the service's own accepts it.
        const Reply untrusted = wait(m_network.get(request(m_service->outboxUrl(), false)));
        QCOMPARE(untrusted.error, QNetworkReply::SslHandshakeFailedError);
        m_network.clearConnectionCache();
        QCOMPARE(get(m_service->outboxUrl()).status, 200);

        QFile pem(m_service->caCertificatePath());
        QVERIFY(pem.open(QIODevice::ReadOnly));
        const QByteArray authority = pem.readAll();
        QCOMPARE(QSslCertificate(authority), m_service->caCertificates().first());
        QVERIFY(QFileInfo(m_dir.path()).permissions() == (QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                          | QFileDevice::ExeOwner | QFileDevice::ReadUser
                                                          | QFileDevice::WriteUser | QFileDevice::ExeUser));

        // A second start in the same folder keeps the authority and the accounts.
        QVERIFY(m_service->createConfirmedUser(QStringLiteral("whit@example.com"), QStringLiteral("diffie-hellman")));
        m_network.clearConnectionCache();
        m_service = std::make_unique<LocalQorvelService>(LocalQorvelService::Options{m_dir.path()});
        QVERIFY(m_service->start());
        QCOMPARE(m_service->caCertificates().first(), QSslCertificate(authority));
        QCOMPARE(signIn(QStringLiteral("whit@example.com"), QStringLiteral("diffie-hellman")).status, 200);
    }

    void damagedCertificatesAreMadeAgain()
    {
        const QByteArray authority = m_service->caCertificates().first().toPem();
        m_service.reset();
        QFile key(QDir(m_dir.path()).filePath(QStringLiteral("server-key.pem")));
        QVERIFY(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
        key.write("not a key");
        key.close();
        m_service = std::make_unique<LocalQorvelService>(LocalQorvelService::Options{m_dir.path()});
        QVERIFY(m_service->start());
        QCOMPARE(m_service->caCertificates().first().toPem(), authority);
        m_network.clearConnectionCache();
        QCOMPARE(get(m_service->outboxUrl()).status, 200);

        // A database file that is not one stops the start with a clear error; nothing is overwritten.
        m_service.reset();
        QFile database(QDir(m_dir.path()).filePath(QStringLiteral("service.sqlite")));
        QVERIFY(database.open(QIODevice::WriteOnly | QIODevice::Truncate));
        database.write(QByteArray(4096, 'x'));
        database.close();
        m_service = std::make_unique<LocalQorvelService>(LocalQorvelService::Options{m_dir.path()});
        QString error;
        QVERIFY(!m_service->start(&error));
        QVERIFY2(error.contains(QStringLiteral("database")), qPrintable(error));
        QVERIFY(database.open(QIODevice::ReadOnly));
        QCOMPARE(database.readAll(), QByteArray(4096, 'x'));
    }

    // Eighty connections each guessing a password at once still leave the owner's sign-in its turn:
    // every connection the service keeps has room for its one password check.
    void guessesOnManyConnectionsLeaveTheOwnerATurn()
    {
        QVERIFY(m_service->createConfirmedUser(QStringLiteral("owner@example.com"), QStringLiteral("owner password")));
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(m_service->caCertificates());
        std::vector<std::unique_ptr<QSslSocket>> guessers;
        for (int i = 0; i < 80; ++i) {
            guessers.push_back(std::make_unique<QSslSocket>());
            guessers.back()->setSslConfiguration(tls);
            guessers.back()->connectToHostEncrypted(QStringLiteral("127.0.0.1"), quint16(m_service->baseUrl().port()));
        }
        QVERIFY(QTest::qWaitFor([&] {
            return std::all_of(guessers.begin(), guessers.end(), [](const auto &socket) { return socket->isEncrypted(); });
        }, 20000));
        for (size_t i = 0; i < guessers.size(); ++i) {
            const QByteArray body = QJsonDocument(credentials(QStringLiteral("sign_in"), QStringLiteral("user%1@example.com").arg(i),
                                                              QStringLiteral("guess"))).toJson(QJsonDocument::Compact);
            guessers[i]->write("POST /api/auth HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: "
                               + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        }
        // Eighty password checks take a while on a loaded machine, the more so in a sanitizer build.
        QTRY_COMPARE_WITH_TIMEOUT(m_service->count(QStringLiteral("sign_in")), 80, 120000);
        QCOMPARE(signIn(QStringLiteral("owner@example.com"), QStringLiteral("owner password")).status, 200);
    }

    // Two hundred clients that start a TLS handshake and hang up at once, then three hundred that
    // start one and stay, more than the service keeps: a normal request is answered each time.
    void halfOpenHandshakesNeverStopTheService()
    {
        const QUrl health(m_service->correctionUrl().toString() + QStringLiteral("?action=health"));
        // The start of a ClientHello, never finished.
        const QByteArray partialHello = QByteArray::fromHex("16030100c8010000c40303");
        for (const int clients : {200, 300}) {
            std::vector<std::unique_ptr<QTcpSocket>> sockets;
            for (int i = 0; i < clients; ++i) {
                sockets.push_back(std::make_unique<QTcpSocket>());
                sockets.back()->connectToHost(QStringLiteral("127.0.0.1"), quint16(m_service->baseUrl().port()));
            }
            QVERIFY(QTest::qWaitFor([&] {
                return std::all_of(sockets.begin(), sockets.end(), [](const auto &socket) {
                    return socket->state() != QAbstractSocket::ConnectingState;
                });
            }, 20000));
            for (int i = 0; i < clients; i += 2)
                sockets[size_t(i)]->write(partialHello);
            if (clients == 200) {
                for (const auto &socket : sockets)
                    socket->abort();
            }
            m_network.clearConnectionCache();
            QCOMPARE(get(health).status, 200);
        }
    }
};

QTEST_GUILESS_MAIN(tst_service_https)
#include "tst_service_https.moc"
