#include "Ed25519TestSigner.h"
#include "foundation/SparkleAppcast.h"
#include "foundation/SparkleAppcastFeed.h"
#include "foundation/SparkleVersionComparator.h"
#include "platform/Ed25519.h"

#include <QCoroTask>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace qorvel;
using qorvel::test::Ed25519TestSigner;

Q_DECLARE_METATYPE(UpdateFeedError::Kind)
Q_DECLARE_METATYPE(SparkleAppcastItem)

namespace {

const QString sparkleNS = SparkleAppcast::sparkleNamespace;

// An item signed by `signer` over its own statement.
SparkleAppcastItem signedItem(const Ed25519TestSigner &signer, const QString &version, const QString &shortVersion,
                              const QString &link = QStringLiteral("https://qorvel.example/releases"))
{
    SparkleAppcastItem item;
    item.version = version;
    item.shortVersionString = shortVersion;
    item.link = link;
    item.enclosureURL = QStringLiteral("https://qorvel.example/Qorvel-%1.tar.gz").arg(shortVersion);
    item.enclosureLength = QStringLiteral("123456");
    item.edSignature = QString::fromLatin1(signer.sign(*SparkleAppcast::signedStatement(item)).toBase64());
    return item;
}

QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

QByteArray appcastXml(const QList<SparkleAppcastItem> &items)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                 "<rss version=\"2.0\" xmlns:sparkle=\"%1\">\n<channel>\n<title>Qorvel</title>\n")
                      .arg(sparkleNS);
    for (const SparkleAppcastItem &item : items) {
        xml += QStringLiteral("<item>\n<title>Version %1</title>\n").arg(escaped(item.shortVersionString));
        if (!item.link.isEmpty())
            xml += QStringLiteral("<link>%1</link>\n").arg(escaped(item.link));
        if (!item.version.isEmpty())
            xml += QStringLiteral("<sparkle:version>%1</sparkle:version>\n").arg(escaped(item.version));
        if (!item.shortVersionString.isEmpty())
            xml += QStringLiteral("<sparkle:shortVersionString>%1</sparkle:shortVersionString>\n")
                       .arg(escaped(item.shortVersionString));
        if (!item.channel.isEmpty())
            xml += QStringLiteral("<sparkle:channel>%1</sparkle:channel>\n").arg(escaped(item.channel));
        xml += QStringLiteral("<enclosure url=\"%1\" length=\"%2\" type=\"application/octet-stream\"")
                   .arg(escaped(item.enclosureURL), escaped(item.enclosureLength));
        if (!item.edSignature.isEmpty())
            xml += QStringLiteral(" sparkle:edSignature=\"%1\"").arg(escaped(item.edSignature));
        xml += QStringLiteral("/>\n</item>\n");
    }
    xml += QStringLiteral("</channel>\n</rss>\n");
    return xml.toUtf8();
}

// A one-request-at-a-time HTTPS server on 127.0.0.1 that answers every request with `response`.
class TinyHttpsServer : public QObject {
public:
    TinyHttpsServer(const QSslCertificate &certificate, const QSslKey &key)
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(certificate);
        tls.setPrivateKey(key);
        m_server.setSslConfiguration(tls);
        QObject::connect(&m_server, &QSslServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_buffer[socket] += socket->readAll();
                    if (!m_buffer[socket].contains("\r\n\r\n"))
                        return;
                    requests.append(m_buffer.take(socket));
                    socket->write(response);
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        m_server.listen(QHostAddress::LocalHost);
    }
    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }

    QByteArray response;
    QList<QByteArray> requests;

private:
    QSslServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffer;
};

// Runs `task` to its end on the event loop (also one that ends before its first suspension) and
// returns its value or rethrows its exception.
template <typename T>
T finish(QCoro::Task<T> task)
{
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    auto runner = [&]() -> QCoro::Task<void> {
        try {
            value = co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    auto running = runner();
    if (!QTest::qWaitFor([&] { return done; }, 60000))
        throw std::runtime_error("task did not finish");
    if (error)
        std::rethrow_exception(error);
    return *value;
}

QByteArray httpResponse(int status, const QByteArray &body, const QByteArray &extraHeaders = {})
{
    return "HTTP/1.1 " + QByteArray::number(status) + " Status\r\nContent-Type: application/rss+xml\r\n"
        + "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n" + extraHeaders
        + "\r\n" + body;
}

} // namespace

class TestAppcast : public QObject {
    Q_OBJECT

    Ed25519TestSigner m_signer;
    Ed25519TestSigner m_otherSigner;
    QTemporaryDir m_dir;
    QSslCertificate m_certificate;
    QSslKey m_key;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_signer.isValid());
        QCOMPARE(m_signer.publicKey().size(), Ed25519::publicKeySize);
        // A throwaway certificate for the local https server, made at test time.
        if (!QSslSocket::supportsSsl())
            return;
        QProcess openssl;
        openssl.setWorkingDirectory(m_dir.path());
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                       QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                       QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                       QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                       QStringLiteral("-keyout"), QStringLiteral("key.pem"), QStringLiteral("-out"), QStringLiteral("cert.pem")});
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
            return;
        QFile cert(m_dir.filePath(QStringLiteral("cert.pem")));
        QFile key(m_dir.filePath(QStringLiteral("key.pem")));
        if (cert.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly)) {
            m_certificate = QSslCertificate(cert.readAll());
            m_key = QSslKey(key.readAll(), QSsl::Ec);
        }
    }

    void versionOrder_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("expected");
        QTest::newRow("equal") << "1.0" << "1.0" << 0;
        QTest::newRow("numeric, not textual") << "1.10" << "1.9" << 1;
        QTest::newRow("shorter number") << "2" << "10" << -1;
        QTest::newRow("leading zeros") << "007" << "7" << 0;
        QTest::newRow("longer than any integer") << "100000000000000000000" << "99999999999999999999" << 1;
        QTest::newRow("further component is later") << "1.0.1" << "1.0" << 1;
        QTest::newRow("trailing .0 is later") << "1.0" << "1.0.0" << -1;
        QTest::newRow("pre-release before release") << "1.5b2" << "1.5" << -1;
        QTest::newRow("pre-releases by number") << "1.5b2" << "1.5b10" << -1;
        QTest::newRow("alpha before beta") << "1.0a" << "1.0b" << -1;
        QTest::newRow("build numbers") << "42" << "41" << 1;
    }
    void versionOrder()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        QCOMPARE(SparkleVersionComparator::compare(a, b), expected);
        QCOMPARE(SparkleVersionComparator::compare(b, a), -expected);
    }

    void goodSignatureIsAccepted()
    {
        const SparkleAppcastItem item = signedItem(m_signer, QStringLiteral("42"), QStringLiteral("1.2"));
        const QList<SparkleAppcastItem> parsed = SparkleAppcast::parse(appcastXml({item}));
        QCOMPARE(parsed.size(), 1);
        QCOMPARE(parsed.first().edSignature, item.edSignature);
        const UpdateFeedReport report = SparkleAppcast::evaluate(parsed, m_signer.publicKey());
        QVERIFY(report.newest.has_value());
        QCOMPARE(report.newest->version, QStringLiteral("42"));
        QCOMPARE(report.newest->displayVersion, QStringLiteral("1.2"));
        QCOMPARE(report.newest->pageURL, QUrl(QStringLiteral("https://qorvel.example/releases")));
        QCOMPARE(report.refusedItems, 0);
    }

    void refusedItem_data()
    {
        QTest::addColumn<SparkleAppcastItem>("item");
        const SparkleAppcastItem good = signedItem(m_signer, QStringLiteral("42"), QStringLiteral("1.2"));
        SparkleAppcastItem item = good;
        item.version = QStringLiteral("43");
        QTest::newRow("version changed after signing") << item;
        item = good;
        item.shortVersionString = QStringLiteral("9.9");
        QTest::newRow("shown version changed after signing") << item;
        item = good;
        item.link = QStringLiteral("https://elsewhere.example/releases");
        QTest::newRow("page changed after signing") << item;
        item = good;
        item.enclosureURL = QStringLiteral("https://elsewhere.example/Qorvel.tar.gz");
        QTest::newRow("archive changed after signing") << item;
        item = good;
        item.edSignature.clear();
        QTest::newRow("missing signature") << item;
        item = good;
        item.edSignature = QStringLiteral("not*base64!");
        QTest::newRow("signature not base64") << item;
        item = good;
        item.edSignature = QString::fromLatin1(QByteArray(64, 'x').toBase64());
        QTest::newRow("signature of the right size but wrong") << item;
        QTest::newRow("signed by another key")
            << signedItem(m_otherSigner, QStringLiteral("42"), QStringLiteral("1.2"));
        QTest::newRow("page over http") << signedItem(m_signer, QStringLiteral("42"), QStringLiteral("1.2"),
                                                      QStringLiteral("http://qorvel.example/releases"));
        QTest::newRow("page with a script scheme")
            << signedItem(m_signer, QStringLiteral("42"), QStringLiteral("1.2"), QStringLiteral("javascript:alert(1)"));
    }
    void refusedItem()
    {
        QFETCH(SparkleAppcastItem, item);
        const UpdateFeedReport report =
            SparkleAppcast::evaluate(SparkleAppcast::parse(appcastXml({item})), m_signer.publicKey());
        QVERIFY(!report.newest.has_value());
        QCOMPARE(report.refusedItems, 1);
        QCOMPARE(report.newestRefusedVersion, item.version);
    }

    void newestValidItemOfTheDefaultChannelWins()
    {
        SparkleAppcastItem badNewest = signedItem(m_signer, QStringLiteral("50"), QStringLiteral("5.0"));
        badNewest.version = QStringLiteral("51");
        SparkleAppcastItem beta = signedItem(m_signer, QStringLiteral("90"), QStringLiteral("9.0 beta"));
        beta.channel = QStringLiteral("beta");
        beta.edSignature = QString::fromLatin1(m_signer.sign(*SparkleAppcast::signedStatement(beta)).toBase64());
        // Without a link the archive's address is the page.
        const SparkleAppcastItem noLink = signedItem(m_signer, QStringLiteral("40"), QStringLiteral("4.0"), QString());
        const QList<SparkleAppcastItem> items{signedItem(m_signer, QStringLiteral("30"), QStringLiteral("3.0")), badNewest,
                                              noLink, beta};
        const UpdateFeedReport report =
            SparkleAppcast::evaluate(SparkleAppcast::parse(appcastXml(items)), m_signer.publicKey());
        QVERIFY(report.newest.has_value());
        QCOMPARE(report.newest->version, QStringLiteral("40"));
        QCOMPARE(report.newest->pageURL, QUrl(QStringLiteral("https://qorvel.example/Qorvel-4.0.tar.gz")));
        QCOMPARE(report.refusedItems, 1);
        QCOMPARE(report.newestRefusedVersion, QStringLiteral("51"));
    }

    void versionsOnTheEnclosureAreRead()
    {
        SparkleAppcastItem item;
        item.version = QStringLiteral("7");
        item.shortVersionString = QStringLiteral("0.7");
        item.enclosureURL = QStringLiteral("https://qorvel.example/Qorvel-0.7.tar.gz");
        const QString signature = QString::fromLatin1(m_signer.sign(*SparkleAppcast::signedStatement(item)).toBase64());
        const QByteArray xml = QStringLiteral("<rss xmlns:sparkle=\"%1\"><channel><item>"
                                              "<enclosure url=\"%2\" sparkle:version=\"7\" "
                                              "sparkle:shortVersionString=\"0.7\" sparkle:edSignature=\"%3\"/>"
                                              "</item></channel></rss>")
                                   .arg(sparkleNS, item.enclosureURL, signature)
                                   .toUtf8();
        const UpdateFeedReport report = SparkleAppcast::evaluate(SparkleAppcast::parse(xml), m_signer.publicKey());
        QVERIFY(report.newest.has_value());
        QCOMPARE(report.newest->displayVersion, QStringLiteral("0.7"));
    }

    void malformedFeed_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not XML") << QByteArray("{\"version\": 42}");
        QTest::newRow("an HTML page") << QByteArray("<html><body>Not found</body></html>");
        QTest::newRow("no channel") << QByteArray("<rss version=\"2.0\"><item/></rss>");
        QTest::newRow("cut short") << appcastXml({signedItem(m_signer, QStringLiteral("42"), QStringLiteral("1.2"))}).left(200);
        QTest::newRow("second root") << QByteArray("<rss><channel/></rss><rss/>");
        QTest::newRow("undeclared entity") << QByteArray("<rss><channel><item><link>&boom;</link></item></channel></rss>");
        QTest::newRow("element inside a version")
            << QStringLiteral("<rss xmlns:sparkle=\"%1\"><channel><item><sparkle:version><b>1</b></sparkle:version>"
                              "</item></channel></rss>").arg(sparkleNS).toUtf8();
    }
    void malformedFeed()
    {
        QFETCH(QByteArray, xml);
        try {
            SparkleAppcast::parse(xml);
            QFAIL("a malformed feed was accepted");
        } catch (const UpdateFeedError &error) {
            QCOMPARE(error.kind(), UpdateFeedError::Kind::malformed);
        }
    }

    void publicKey_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("32 bytes") << QString::fromLatin1(m_signer.publicKey().toBase64()) << true;
        QTest::newRow("with surrounding space") << QStringLiteral("  %1\n").arg(QString::fromLatin1(m_signer.publicKey().toBase64())) << true;
        QTest::newRow("31 bytes") << QString::fromLatin1(QByteArray(31, 'k').toBase64()) << false;
        QTest::newRow("not base64") << QStringLiteral("not a key at all!") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void publicKey()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(SparkleAppcast::decodePublicKey(text).has_value(), valid);
    }

    void feedRefusesBadSettingsWithoutConnecting_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("key");
        QTest::addColumn<UpdateFeedError::Kind>("kind");
        const QString key = QString::fromLatin1(m_signer.publicKey().toBase64());
        QTest::newRow("http feed") << QUrl(QStringLiteral("http://127.0.0.1:9/appcast.xml")) << key
                                   << UpdateFeedError::Kind::insecureFeedURL;
        QTest::newRow("file feed") << QUrl(QStringLiteral("file:///etc/passwd")) << key
                                   << UpdateFeedError::Kind::insecureFeedURL;
        QTest::newRow("bad key") << QUrl(QStringLiteral("https://127.0.0.1:9/appcast.xml")) << QStringLiteral("abc")
                                 << UpdateFeedError::Kind::invalidPublicKey;
    }
    void feedRefusesBadSettingsWithoutConnecting()
    {
        QFETCH(QUrl, url);
        QFETCH(QString, key);
        QFETCH(UpdateFeedError::Kind, kind);
        SparkleAppcastFeed feed(url, key);
        try {
            finish(feed.read());
            QFAIL("the feed was read");
        } catch (const UpdateFeedError &error) {
            QCOMPARE(error.kind(), kind);
        }
    }

    void feedOverHttps_data()
    {
        QTest::addColumn<QByteArray>("response");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<int>("expectedError"); // -1: success
        const QByteArray feed = appcastXml({signedItem(m_signer, QStringLiteral("42"), QStringLiteral("1.2"))});
        QTest::newRow("signed feed") << httpResponse(200, feed) << true << -1;
        QTest::newRow("redirect is not followed")
            << httpResponse(302, {}, "Location: https://127.0.0.1:1/elsewhere.xml\r\n") << true
            << int(UpdateFeedError::Kind::httpStatus);
        QTest::newRow("not found") << httpResponse(404, "gone") << true << int(UpdateFeedError::Kind::httpStatus);
        QTest::newRow("malformed body") << httpResponse(200, "<rss><channel>") << true
                                        << int(UpdateFeedError::Kind::malformed);
        QTest::newRow("too large")
            << httpResponse(200, QByteArray(SparkleAppcastFeed::maximumFeedBytes + 10, ' ')) << true
            << int(UpdateFeedError::Kind::tooLarge);
        QTest::newRow("untrusted certificate") << httpResponse(200, feed) << false
                                               << int(UpdateFeedError::Kind::network);
    }
    void feedOverHttps()
    {
        QFETCH(QByteArray, response);
        QFETCH(bool, trusted);
        QFETCH(int, expectedError);
        if (m_certificate.isNull())
            QSKIP("no TLS backend or no openssl to make a test certificate");
        TinyHttpsServer server(m_certificate, m_key);
        server.response = response;
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        if (trusted)
            tls.setCaCertificates({m_certificate});
        SparkleAppcastFeed feed(server.url(QStringLiteral("/appcast.xml")),
                                QString::fromLatin1(m_signer.publicKey().toBase64()), tls);
        try {
            const UpdateFeedReport report = finish(feed.read());
            QCOMPARE(expectedError, -1);
            QVERIFY(report.newest.has_value());
            QCOMPARE(report.newest->version, QStringLiteral("42"));
        } catch (const UpdateFeedError &error) {
            QCOMPARE(int(error.kind()), expectedError);
        }
        if (trusted) {
            QCOMPARE(server.requests.size(), 1);
            QVERIFY(server.requests.first().startsWith("GET /appcast.xml HTTP/1.1\r\n"));
        }
    }
};

QTEST_GUILESS_MAIN(TestAppcast)
#include "tst_appcast.moc"
