#include "foundation/QtHttpTransport.h"

#include "server/LocalQorvelService.h"
#include "core/MainBundle.h"
#include "foundation/QorvelRuntimeConfiguration.h"
#include "fakes/VirtualTime.h"
#include "model/NetworkError.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtTest>

using namespace qorvel;
using qorvel::server::LocalQorvelService;
using qorvel::server::ScriptedReply;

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
        QtHttpTransport transport(m_time, {m_service.caCertificates()});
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
        QtHttpTransport transport(m_time, {m_service.caCertificates()});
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
    QTemporaryDir m_dir;
    LocalQorvelService m_service{LocalQorvelService::Options{m_dir.filePath(QStringLiteral("service"))}};
    test::VirtualTime m_time{0};
};

QTEST_GUILESS_MAIN(TestHttpsTransport)
#include "tst_https_transport.moc"
