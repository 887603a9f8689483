// The correction client against the local Qorvel service, started in-process over HTTPS: real
// accounts, real corrections and credits, scripted faults. Waits between sends run in virtual time.
#include "CloudTestSupport.h"
#include "GlobalCorrectionServiceFixture.h"

#include "server/LocalQorvelService.h"
#include "server/corrections/Corrections.h"
#include "core/Sleeper.h"
#include "foundation/QtHttpTransport.h"
#include "model/CorrectionFailureClassification.h"
#include "model/NetworkError.h"
#include "model/QorvelCloudError.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>

#include <list>
#include <memory>
#include <QTemporaryDir>
#include <QTest>

using namespace qorvel;
using namespace qorvel::test;
using server::LoggedRequest;
using server::LocalQorvelService;
using server::ScriptedReply;

namespace {
const QString email = QStringLiteral("ada@example.com");
const QString password = QStringLiteral("analytical engine");

// A TCP relay in front of the service, as a slow proxy or a flaky link stands: what the client sends
// goes through at once; what the service sends is held back while the relay is stalled, so a reply
// can leave the service (and be charged) without reaching the client. The service's port can change
// under it, as across a restart.
class Relay : public QObject {
public:
    quint16 upstream = 0;

    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    QUrl correctionUrl() const { return QUrl(QStringLiteral("https://127.0.0.1:%1/api/correct").arg(m_server.serverPort())); }

    // Stalled, the relay keeps what the service sends; unstalled, it passes on what it kept to the
    // clients still there.
    void setStalled(bool stalled)
    {
        m_stalled = stalled;
        if (stalled)
            return;
        for (const auto &link : m_links) {
            if (link->client && !link->held.isEmpty())
                link->client->write(std::exchange(link->held, {}));
        }
    }

    Relay()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = m_server.nextPendingConnection()) {
                auto link = std::make_shared<Link>();
                link->client = client;
                m_links.push_back(link);
                auto *service = new QTcpSocket(client);
                connect(client, &QTcpSocket::readyRead, service, [client, service] {
                    if (service->state() == QAbstractSocket::ConnectedState)
                        service->write(client->readAll());
                });
                connect(service, &QTcpSocket::connected, client, [client, service] { service->write(client->readAll()); });
                connect(service, &QTcpSocket::readyRead, client, [this, link, service] {
                    if (m_stalled)
                        link->held += service->readAll();
                    else
                        link->client->write(service->readAll());
                });
                // Either side gone ends the other.
                connect(service, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
                connect(service, &QTcpSocket::errorOccurred, client, [client] { client->abort(); });
                connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
                service->connectToHost(QHostAddress::LocalHost, upstream);
            }
        });
    }

private:
    struct Link {
        QPointer<QTcpSocket> client;
        QByteArray held;
    };
    QTcpServer m_server;
    bool m_stalled = false;
    std::list<std::shared_ptr<Link>> m_links;
};
} // namespace

class TestCloudLocalService : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_dataDirectory;
    std::unique_ptr<LocalQorvelService> m_service;
    qint64 m_serviceEpoch = 0;
    std::unique_ptr<CloudFixture> m_f;
    std::shared_ptr<QtHttpTransport> m_transport;

    // Every send of the correction route since the last clearRequests().
    QList<LoggedRequest> corrections() const
    {
        QList<LoggedRequest> out;
        for (const LoggedRequest &request : m_service->requests()) {
            if (request.route() == QStringLiteral("/api/correct") && !request.quietResend)
                out << request;
        }
        return out;
    }

    template <typename T> bool finish(const std::shared_ptr<Outcome<T>> &outcome)
    {
        // Replies arrive over the loopback interface: wait for them as events, never by sleeping.
        return QTest::qWaitFor([&outcome] { return outcome->finished; }, 20000);
    }

    std::shared_ptr<Outcome<std::optional<QorvelCorrectionResult>>> correct(const QString &text)
    {
        auto outcome = m_f->correct(text, CorrectionLanguage::englishUS);
        finish(outcome);
        return outcome;
    }

    // The service over the test's data folder: its accounts, sessions and ledger survive a restart.
    void startService()
    {
        m_service = std::make_unique<LocalQorvelService>(LocalQorvelService::Options{m_dataDirectory});
        // The service's clock follows the test's virtual time, so a long text is ready after a poll.
        m_service->setClock([this] { return m_serviceEpoch + qint64(m_f->time.now() - 1000); });
        m_service->setRequestLogging(true);
        QString error;
        QVERIFY2(m_service->start(&error), qPrintable(error));
    }

    // Starts correcting `text` through `relay`, and lets the service send its reply only once the
    // relay holds everything it sends: the reply is charged and never arrives.
    std::shared_ptr<Outcome<std::optional<QorvelCorrectionResult>>> correctBehindStalledRelay(Relay &relay,
                                                                                           const QString &text)
    {
        const double before = m_service->availableCredits(email);
        m_service->corrections()->holdReplies(true);
        relay.setStalled(false); // the TLS handshake goes through
        auto outcome = m_f->correct(text, CorrectionLanguage::englishUS);
        [&] { QVERIFY2(QTest::qWaitFor([&] { return !corrections().isEmpty(); }, 20000), "the request never arrived"); }();
        relay.setStalled(true);
        m_service->corrections()->holdReplies(false);
        [&] {
            QVERIFY2(QTest::qWaitFor([&] { return m_service->availableCredits(email) < before; }, 20000),
                     "the service never sent its reply");
        }();
        return outcome;
    }

    // The correction ids of the sends of the correction route since the last clearRequests().
    QSet<QByteArray> correctionIds() const
    {
        QSet<QByteArray> ids;
        for (const LoggedRequest &send : corrections())
            ids << send.header("X-Qorvel-Request-ID");
        return ids;
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_dataDirectory = m_dir.path() + QStringLiteral("/") + QString::number(QDateTime::currentMSecsSinceEpoch());
        m_serviceEpoch = QDateTime::currentSecsSinceEpoch();
        m_f = std::make_unique<CloudFixture>();
        startService();
        QVERIFY(m_service->createConfirmedUser(email, password));

        // The real transport; its own time-outs run in real time and are never reached here.
        m_transport = std::make_shared<QtHttpTransport>(Sleeper::system(), UptimeClock::system(),
                                                        QtHttpTransport::Options{m_service->caCertificates()});
        AuthFixture &account = m_f->account;
        QorvelAuthService::Dependencies d;
        d.loadSession = [&account] { return account.store.loadSession(); };
        d.storeSession = [&account](const QByteArray &data) { return account.store.storeSession(data); };
        d.deleteSession = [&account] { return account.store.deleteSessionData(); };
        d.authURL = [this] { return std::optional<QUrl>(m_service->authUrl()); };
        d.send = [transport = m_transport](HttpRequest request) { return transport->send(std::move(request)); };
        d.installationID = [] { return QStringLiteral("0b6f3a52-3b8e-4d6c-9d1e-5c2f0a7b8e11"); };
        d.now = [] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; };
        account.scheduler = std::make_unique<VPSRefreshScheduler>([] { return double(QDateTime::currentSecsSinceEpoch()); },
                                                                  account.time);
        account.auth = std::make_unique<QorvelAuthService>(std::move(d), account.scheduler.get());
        auto signedIn = run(account.auth->signIn(email, password));
        QVERIFY(finish(signedIn));
        QVERIFY(account.auth->session());

        m_f->endpoint = m_service->correctionUrl();
        m_f->make(m_transport);
        m_service->clearRequests();
    }

    void cleanup()
    {
        m_f.reset();
        m_transport.reset();
        m_service.reset();
    }

    // A real correction: corrected by the service, charged once, the balance published.
    void correctsAndCharges()
    {
        const double before = m_service->availableCredits(email);
        auto outcome = correct(QStringLiteral("I beleive teh cat"));
        QVERIFY2(!outcome->error, "the correction failed");
        const QorvelCorrectionResult result = **outcome->value;
        QCOMPARE(result.correction, QStringLiteral("I believe the cat"));
        QVERIFY(result.chargedCredits && *result.chargedCredits > 0);
        QCOMPARE(m_service->availableCredits(email), before - *result.chargedCredits);
        QCOMPARE(m_f->cloud->account()->availableCredits, m_service->availableCredits(email));
        QCOMPARE(m_f->cloud->lastChargedCredits(), result.chargedCredits);

        // The balance request reads the same figure back.
        auto refreshed = run(m_f->cloud->refreshAccount());
        QVERIFY(finish(refreshed));
        QCOMPARE(m_f->cloud->account()->availableCredits, m_service->availableCredits(email));
    }

    // A correction that cannot keep its field's formatting costs nothing: refused at the capture,
    // nothing reaches the service; found only once placed, it is charged once, kept in the history, and
    // the key pressed again on the unchanged text sends nothing more.
    void formattingRefusalsAreNotCharged()
    {
        Fixture app(0, m_f->cloud.get());
        app.start();
        const double before = m_service->availableCredits(email);
        const auto ended = [&app] { return !app.service->isCorrectionRunning(); };

        app.target.captureResult = TextCorrectionCaptureResult::failure(
            TextCorrectionCaptureFailure::formattingAtRisk, {TextCaptureFailureReason::formattingNotKept});
        app.pressF8();
        QVERIFY(QTest::qWaitFor(ended, 20000));
        QCOMPARE(app.last(QorvelDiagnosticEvent::correctionCaptureUnavailable)->details->reason,
                 std::optional<QString>(QStringLiteral("formatting_not_kept")));
        QVERIFY(corrections().isEmpty());
        QCOMPARE(m_service->availableCredits(email), before);

        app.target.captureResult = TextCorrectionCaptureResult::target(
            TextCorrectionTarget{QStringLiteral("I beleive teh cat"), 42, QStringLiteral("org.example.Editor"),
                                 TextReplacementMode::fullText, {}, false});
        app.target.applyResult = TextCorrectionApplicationResult::formattingNotKept;
        app.pressF8();
        QVERIFY(QTest::qWaitFor([&] { return app.last(QorvelDiagnosticEvent::correctionFailed) != nullptr; }, 20000));
        QCOMPARE(app.history, QStringList{QStringLiteral("I beleive teh cat=>I believe the cat/proofread")});
        QCOMPARE(corrections().size(), 1);
        const double charged = before - m_service->availableCredits(email);
        QVERIFY(charged > 0);

        app.records.clear();
        app.pressF8();
        QVERIFY(QTest::qWaitFor([&] { return app.last(QorvelDiagnosticEvent::correctionFailed) != nullptr; }, 20000));
        QCOMPARE(app.last(QorvelDiagnosticEvent::correctionFailed)->details->reason,
                 std::optional<QString>(QStringLiteral("formatting_not_kept")));
        QCOMPARE(corrections().size(), 1);
        QCOMPARE(m_service->availableCredits(email), before - charged);
    }

    // Each correction leaves one latency sample with the service's own timings; the second one goes
    // over the connection the first one opened.
    void latencySamplesCarryTheServiceTimings()
    {
        // A transport of its own, so that the first correction opens a connection.
        m_f->make(std::make_shared<QtHttpTransport>(Sleeper::system(), UptimeClock::system(),
                                                    QtHttpTransport::Options{m_service->caCertificates()}));
        auto first = correct(QStringLiteral("I beleive teh cat"));
        QVERIFY2(!first->error, "the correction failed");
        QCOMPARE(m_f->samples.size(), 1);
        const VPSLatencySample sample = m_f->samples.first();
        QVERIFY(sample.succeeded);
        QCOMPARE(sample.statusCode, std::optional<int>(200));
        QCOMPARE(sample.model, QStringLiteral("fast"));
        QCOMPARE(sample.characterCount, 17);
        QVERIFY(sample.serverMS && sample.modelMS && sample.serverAuthMS);
        QVERIFY(*sample.modelMS > 0 && *sample.modelMS <= *sample.serverMS);
        QVERIFY(*sample.serverAuthMS <= *sample.serverMS);
        QVERIFY(sample.httpMS && *sample.httpMS >= 0);
        QCOMPARE(QSet<QString>(sample.serverStages.keyBegin(), sample.serverStages.keyEnd()),
                 (QSet<QString>{QStringLiteral("replay"), QStringLiteral("reserve"), QStringLiteral("enqueue")}));
        QCOMPARE(sample.measuredProvider, std::optional(VPSLatencyProvider::crusoe));
        QVERIFY(sample.dashboardEligible);
        QCOMPARE(sample.providerRegion, std::optional<QString>(QStringLiteral("local")));
        QVERIFY(sample.serverOutsideModelMS());
        QVERIFY(sample.connectionMetrics);
        QVERIFY(!sample.connectionMetrics->reused);
        QVERIFY(sample.connectionMetrics->connectMS && *sample.connectionMetrics->connectMS >= 0);
        QVERIFY(!sample.connectionMetrics->tlsMS); // Qt tells no TLS handshake start
        QCOMPARE(sample.connectionMetrics->protocolName, std::optional<QString>(QStringLiteral("http/1.1")));

        auto second = m_f->correct(QStringLiteral("teh"), CorrectionLanguage::englishUS, CloudCorrectionModel::veryVeryFast);
        QVERIFY(finish(second));
        QVERIFY(!second->error);
        QCOMPARE(m_f->samples.size(), 2);
        const VPSLatencySample again = m_f->samples.last();
        QVERIFY(again.connectionMetrics);
        QVERIFY(again.connectionMetrics->reused);
        QVERIFY(!again.connectionMetrics->connectMS);
        QCOMPARE(again.measuredProvider, std::optional(VPSLatencyProvider::groq));
        QVERIFY(again.serverMS && again.modelMS);
    }

    // A refused correction is timed but names no provider.
    void refusedCorrectionIsTimedWithoutProvider()
    {
        m_service->addCredits(email, -m_service->availableCredits(email));
        auto outcome = correct(QStringLiteral("teh"));
        QVERIFY(outcome->errorAs<QorvelCloudError>());
        const VPSLatencySample sample = m_f->samples.last();
        QVERIFY(!sample.succeeded);
        QCOMPARE(sample.statusCode, std::optional<int>(402));
        QVERIFY(sample.serverMS && sample.serverAuthMS);
        QVERIFY(!sample.measuredProvider && !sample.dashboardEligible && !sample.providerRegion);
    }

    // A connection that never opens is a new one, without a connection time or a protocol.
    void unreachableServiceIsTimedAsANewConnection()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        m_f->endpoint = QUrl(QStringLiteral("https://127.0.0.1:%1/api/correct").arg(port));
        auto outcome = correct(QStringLiteral("Helo"));
        QVERIFY(outcome->errorAs<NetworkError>());
        const VPSLatencySample sample = m_f->samples.last();
        QVERIFY(!sample.statusCode && !sample.serverMS && sample.serverStages.isEmpty());
        QVERIFY(sample.httpMS);
        QCOMPARE(sample.connectionMetrics, std::optional(VPSConnectionMetrics{}));
    }

    // A long text is prepared in the background: the poll repeats the very same request, and the
    // service charges it once.
    void pollsRepeatTheRequestAndAreChargedOnce()
    {
        const double before = m_service->availableCredits(email);
        const QString text = QStringLiteral("Teh cat sat on teh mat. ").repeated(100);
        auto outcome = correct(text);
        QVERIFY2(!outcome->error, "the correction failed");
        const QList<LoggedRequest> sends = corrections();
        QCOMPARE(sends.size(), 2);
        for (const LoggedRequest &send : sends) {
            QCOMPARE(send.body, sends.first().body);
            QCOMPARE(send.header("X-Qorvel-Request-ID"), sends.first().header("X-Qorvel-Request-ID"));
            QCOMPARE(send.header("Authorization"), sends.first().header("Authorization"));
        }
        QCOMPARE(m_f->time.requestedSleeps(), QList<double>{1.0});
        QCOMPARE(m_service->availableCredits(email), before - *(*outcome->value)->chargedCredits);
        QCOMPARE(m_f->cloud->lastCorrectionRetries(), 0); // polls are not retries
    }

    void sixteenTooEarlyRepliesEndAsTheHttpError()
    {
        m_service->script(QStringLiteral("/api/correct"), ScriptedReply{425, "{}", {}}, 16);
        const double start = m_f->time.now();
        auto outcome = correct(QStringLiteral("Helo"));
        QCOMPARE(outcome->errorAs<QorvelCloudError>()->status(), 425);
        QCOMPARE(corrections().size(), 16);
        QVERIFY(m_f->time.now() - start < QorvelCloudService::correctionDeadlineSeconds);
        QCOMPARE(m_f->time.requestedSleeps(), QList<double>(15, 1.0));
        for (const LoggedRequest &send : corrections())
            QCOMPARE(send.body, corrections().first().body);
        QCOMPARE(*m_f->cloud->loadingError(), QStringLiteral("The correction is still being prepared. Try again shortly."));
        QCOMPARE(m_f->events.last().details->httpStatus, std::optional<qint64>(425));
    }

    void oneSafeRetryAndNoSecond()
    {
        const ScriptedReply unavailable{503, "{}", {{"X-Qorvel-Retry-Safe", "1"}, {"Retry-After", "3"}}};
        m_service->script(QStringLiteral("/api/correct"), unavailable, 2);
        auto failed = correct(QStringLiteral("Helo"));
        QCOMPARE(failed->errorAs<QorvelCloudError>()->status(), 503);
        QCOMPARE(corrections().size(), 2);
        QCOMPARE(m_f->time.requestedSleeps(), QList<double>{2.0});
        QCOMPARE(m_f->cloud->lastCorrectionRetries(), 1);
        QCOMPARE(m_f->events.last().details->retries, std::optional<qint64>(1));

        // A retry of a request the service never admitted corrects it, charged once.
        m_service->clearRequests();
        m_service->script(QStringLiteral("/api/correct"), unavailable, 1);
        const double before = m_service->availableCredits(email);
        auto retried = correct(QStringLiteral("teh"));
        QVERIFY(!retried->error);
        QCOMPARE((*retried->value)->correction, QStringLiteral("the"));
        QCOMPARE(corrections().size(), 2);
        QCOMPARE(corrections().at(0).body, corrections().at(1).body);
        QCOMPARE(m_service->availableCredits(email), before - *(*retried->value)->chargedCredits);
    }

    void cannotConnectIsRetriedTwice()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        m_f->endpoint = QUrl(QStringLiteral("https://127.0.0.1:%1/api/correct").arg(port));
        auto outcome = correct(QStringLiteral("Helo"));
        QCOMPARE(outcome->errorAs<NetworkError>()->code(), URLErrorCode::cannotConnectToHost);
        QCOMPARE(m_f->time.requestedSleeps(), (QList<double>{0.25, 0.5}));
        QCOMPARE(m_f->events.last().event, QorvelDiagnosticEvent::cloudRequestFailed);
        QCOMPARE(m_f->events.last().details->retries, std::optional<qint64>(2));
        QCOMPARE(m_f->events.last().details->reason, std::optional<QString>(QStringLiteral("network_unreachable")));
        // The failure leaves the message as it was: the engine tells the user.
        QVERIFY(!m_f->cloud->loadingError());
    }

    // Qorvel gives up on a reply that a slow proxy holds past the deadline, after the service has sent
    // (and charged) it: the user's next press of the same text is the same request, which the service
    // answers from its ledger. Its time-outs run in virtual time.
    void retryAfterTheDeadlineIsChargedOnce()
    {
        Relay relay;
        QVERIFY(relay.listen());
        relay.upstream = quint16(m_service->correctionUrl().port());
        m_f->endpoint = relay.correctionUrl();
        m_f->time.setAutoAdvance(false);
        m_f->make(std::make_shared<QtHttpTransport>(m_f->time, m_f->time,
                                                    QtHttpTransport::Options{m_service->caCertificates()}));
        const QString text = QStringLiteral("I beleive teh cat");
        const double before = m_service->availableCredits(email);

        auto abandoned = correctBehindStalledRelay(relay, text);
        QVERIFY(!QTest::currentTestFailed());
        const double charged = before - m_service->availableCredits(email);
        // The deadline passes, a second or so at a time, while the relay holds every reply.
        for (int step = 0; step < 200 && !abandoned->finished; ++step) {
            m_f->time.advance(0.5);
            QTest::qWait(5);
        }
        QCOMPARE(abandoned->errorAs<NetworkError>()->code(), URLErrorCode::timedOut);

        relay.setStalled(false);
        auto repeated = correct(text);
        QVERIFY2(repeated->finished && !repeated->error, "the repeated correction failed");
        QCOMPARE((*repeated->value)->correction, QStringLiteral("I believe the cat"));
        QCOMPARE(m_service->availableCredits(email), before - charged);
        const QSet<QByteArray> ids = correctionIds();
        QCOMPARE(ids.size(), 1);

        // Answered, it is done with: the same text again is a new correction.
        m_service->clearRequests();
        auto again = correct(text);
        QVERIFY(again->finished && !again->error);
        QCOMPARE(m_service->availableCredits(email), before - 2 * charged);
        QVERIFY(!correctionIds().intersects(ids));
    }

    // The service restarts after sending its reply, which never arrives; the client's retries find it
    // gone. Pressed again once it is back, the same request is answered from its ledger.
    void retryAfterAServiceRestartIsChargedOnce()
    {
        Relay relay;
        QVERIFY(relay.listen());
        relay.upstream = quint16(m_service->correctionUrl().port());
        m_f->endpoint = relay.correctionUrl();
        const QString text = QStringLiteral("I beleive teh cat");
        const double before = m_service->availableCredits(email);

        auto lost = correctBehindStalledRelay(relay, text);
        QVERIFY(!QTest::currentTestFailed());
        const double charged = before - m_service->availableCredits(email);
        const QByteArray id = corrections().first().header("X-Qorvel-Request-ID");
        m_service.reset();
        QVERIFY(finish(lost));
        QVERIFY(lost->errorAs<NetworkError>());

        startService();
        relay.upstream = quint16(m_service->correctionUrl().port());
        relay.setStalled(false);
        auto repeated = correct(text);
        QVERIFY2(repeated->finished && !repeated->error, "the repeated correction failed");
        QCOMPARE((*repeated->value)->correction, QStringLiteral("I believe the cat"));
        QCOMPARE(m_service->availableCredits(email), before - charged);
        QCOMPARE(correctionIds(), QSet<QByteArray>{id});
    }

    // The service stops: the correction and the balance say that the local service is not running
    // (and how to start it), never that the internet is missing.
    void stoppedServiceIsNamedNotTheInternet()
    {
        m_service.reset();
        const QString notRunning = QStringLiteral("The local Qorvel service is not running. Start it by opening Qorvel "
                                                  "from the applications menu or with scripts/run, then try again.");
        auto outcome = correct(QStringLiteral("Helo"));
        QCOMPARE(outcome->errorAs<NetworkError>()->endpoint(), NetworkEndpoint::thisComputer);
        const CorrectionFailureClassification failure = classifyCorrectionFailure(outcome->error);
        QCOMPARE(failure.cause.reason, QStringLiteral("network_unreachable"));
        QCOMPARE(failure.sentence(), notRunning);

        auto refreshed = run(m_f->cloud->refreshAccount());
        QVERIFY(finish(refreshed));
        QCOMPARE(m_f->cloud->loadingError(), std::optional<QString>(notRunning));
    }

    void rejectedTokenIsRenewedOnce()
    {
        AuthFixture &account = m_f->account;
        const QString firstToken = account.auth->session()->accessToken;
        m_service->script(QStringLiteral("/api/correct"), ScriptedReply{401, "{\"error\":\"token_expired\"}", {}}, 1);
        auto outcome = correct(QStringLiteral("teh"));
        QVERIFY(!outcome->error);
        QCOMPARE(m_service->count(QStringLiteral("refresh")), 1);
        const QList<LoggedRequest> sends = corrections();
        QCOMPARE(sends.size(), 2);
        // The log keeps tokens only in their redacted form.
        QCOMPARE(sends.at(0).header("Authorization"), "Bearer " + m_service->redacted(firstToken.toUtf8()));
        const QString renewed = account.auth->session()->accessToken;
        QVERIFY(renewed != firstToken);
        QCOMPARE(sends.at(1).header("Authorization"), "Bearer " + m_service->redacted(renewed.toUtf8()));
        // Same identity on the resend.
        QCOMPARE(sends.at(1).body, sends.at(0).body);

        // Refused again after the renewal: signed out.
        m_service->clearRequests();
        m_service->script(QStringLiteral("/api/correct"), ScriptedReply{401, "{}", {}}, 2);
        auto refused = correct(QStringLiteral("teh"));
        QCOMPARE(refused->errorAs<QorvelCloudError>()->status(), 401);
        QCOMPARE(m_service->count(QStringLiteral("refresh")), 1);
        QCOMPARE(corrections().size(), 2);
        QVERIFY(!account.auth->session());
        QVERIFY(!m_f->cloud->account());
        QCOMPARE(*m_f->cloud->loadingError(), QStringLiteral("Your session expired. Sign in again from Qorvel Settings."));
    }
};

QTEST_MAIN(TestCloudLocalService)
#include "tst_cloud_local_service.moc"
