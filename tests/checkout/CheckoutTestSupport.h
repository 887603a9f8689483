#pragma once

#include "server/LocalQorvelService.h"
#include "server/checkout/Checkout.h"

#include "accounts/AccessTokenSessionIdentity.h"
#include "accounts/QorvelAuthService.h"
#include "accounts/VPSRefreshScheduler.h"
#include "checkout/QorvelPaymentService.h"
#include "cloud/QorvelCloudService.h"
#include "core/Clock.h"
#include "core/Preferences.h"
#include "core/Sleeper.h"
#include "core/UserDefaults.h"
#include "fakes/FakeSecureRandom.h"
#include "fakes/FakeUrlOpener.h"
#include "fakes/VirtualTime.h"
#include "foundation/QtHttpTransport.h"
#include "platform/SecureRandom.h"

#include <QDateTime>
#include <QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace qorvel::test {

// Opens nothing; records each page and whether the order was already stored when it was asked.
class RecordingOpener final : public UrlOpener {
public:
    explicit RecordingOpener(UserDefaults &defaults) : m_defaults(defaults) {}
    bool open(const QUrl &url) override
    {
        opened << url;
        storedBeforeOpening << m_defaults.contains(QString(Preferences::trackedPaymentOrder.key));
        return accepts;
    }
    QList<QUrl> opened;
    QList<bool> storedBeforeOpening;
    bool accepts = true;

private:
    UserDefaults &m_defaults;
};

// Runs a task to its end on the event loop (requests to the local service take real time); the
// monitor's waits are virtual and move only when the test advances them.
template <typename T> T await(QCoro::Task<T> task) { return QCoro::waitFor(std::move(task)); }
inline void await(QCoro::Task<void> task) { QCoro::waitFor(std::move(task)); }

// The local service in-process, the account, cloud and payment services of the client over HTTPS to
// it, a browser that records pages, and virtual time for the payment monitor.
struct CheckoutFixture {
    QTemporaryDir data;
    std::unique_ptr<server::LocalQorvelService> service;
    std::shared_ptr<QtHttpTransport> transport;
    VirtualTime time{1000};
    FakeSecureRandom random;
    SystemWallClock wall;
    UserDefaults defaults;
    RecordingOpener opener{defaults};
    std::optional<QByteArray> storedSession;
    std::unique_ptr<VPSRefreshScheduler> scheduler;
    std::unique_ptr<QorvelAuthService> auth;
    std::unique_ptr<QorvelCloudService> cloud;
    std::unique_ptr<QorvelPaymentService> payment;
    QList<QorvelDiagnosticEvent> events;
    QString hostedCheckoutHost = QStringLiteral("127.0.0.1");
    bool hasCheckoutURL = true;
    bool plainHttpCheckoutURL = false;

    static inline const QString password = QStringLiteral("correct horse 42");

    bool start()
    {
        service = std::make_unique<server::LocalQorvelService>(server::LocalQorvelService::Options{data.path()});
        service->setRequestLogging(true);
        QString error;
        if (!service->start(&error)) {
            qWarning() << error;
            return false;
        }
        // Request time-outs run in real time: the virtual clock is the monitor's alone.
        transport = std::make_shared<QtHttpTransport>(TimerSleeper::shared(), UptimeClock::system(),
                                                      QtHttpTransport::Options{service->caCertificates()});
        QorvelAuthService::Dependencies a;
        a.loadSession = [this]() -> std::optional<QorvelAuthSession> {
            return storedSession ? QorvelAuthSession::fromJson(*storedSession) : std::nullopt;
        };
        a.storeSession = [this](const QByteArray &bytes) {
            storedSession = bytes;
            return true;
        };
        a.deleteSession = [this] {
            storedSession.reset();
            return true;
        };
        a.authURL = [this] { return std::optional<QUrl>(service->authUrl()); };
        a.send = [this](HttpRequest request) { return transport->send(std::move(request)); };
        a.installationID = [] { return QStringLiteral("0b6f3a52-3b8e-4d6c-9d1e-5c2f0a7b8e11"); };
        a.now = [] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; };
        // As the application has it: a sign-out or a deletion forgets the account's order.
        a.forgetAccount = [this] {
            if (payment)
                payment->forgetTrackedOrder();
        };
        scheduler = std::make_unique<VPSRefreshScheduler>([] { return double(QDateTime::currentSecsSinceEpoch()); }, time);
        auth = std::make_unique<QorvelAuthService>(std::move(a), scheduler.get());

        QorvelCloudService::Dependencies c;
        c.transport = transport;
        c.retrySleeper = &TimerSleeper::shared();
        c.uptime = &UptimeClock::system();
        c.random = &random;
        c.auth = auth.get();
        c.endpointURL = [this] { return std::optional<QUrl>(service->correctionUrl()); };
        c.clientVersion = [] { return QStringLiteral("1.0 (1)"); };
        cloud = std::make_unique<QorvelCloudService>(std::move(c));
        makePayment();
        return true;
    }

    void makePayment()
    {
        QorvelPaymentService::Dependencies p;
        p.transport = transport;
        p.sleeper = &time;
        p.clock = &wall;
        p.opener = &opener;
        p.defaults = &defaults;
        p.checkoutURL = [this]() -> std::optional<QUrl> {
            if (!hasCheckoutURL)
                return std::nullopt;
            QUrl url = service->checkoutUrl();
            if (plainHttpCheckoutURL)
                url.setScheme(QStringLiteral("http"));
            return url;
        };
        p.hostedCheckoutHost = hostedCheckoutHost;
        p.sessionID = [](const QString &token) { return AccessTokenSessionIdentity::sessionID(token, std::nullopt); };
        p.record = [this](QorvelDiagnosticEvent event) { events << event; };
        payment = std::make_unique<QorvelPaymentService>(std::move(p));
    }

    bool signIn(const QString &email)
    {
        service->createConfirmedUser(email, password);
        return await(auth->signIn(email, password));
    }
    // Signs out on this computer only, as a rejected token does.
    void signOutLocally()
    {
        auth->invalidateSessionIfUnauthorized(QStringLiteral("Bearer ") + auth->session()->accessToken);
    }

    void purchase(QorvelCreditPack pack = QorvelCreditPack::regular,
                  QorvelPaymentCurrency currency = QorvelPaymentCurrency::usd)
    {
        await(payment->purchase(pack, currency, *auth, *cloud));
    }
    // Starts a purchase and returns while it waits for the service.
    void startPurchase(QorvelCreditPack pack = QorvelCreditPack::regular)
    {
        payment->purchase(pack, QorvelPaymentCurrency::usd, *auth, *cloud);
    }

    QList<server::LoggedRequest> requestsTo(const QString &route) const
    {
        QList<server::LoggedRequest> found;
        for (const auto &request : service->requests())
            if (!request.quietResend && request.route() == route)
                found << request;
        return found;
    }
    int creations() const { return service->count(QStringLiteral("/api/checkout")); }
    int statusPolls() const { return service->count(QStringLiteral("/api/checkout/status")); }
    QString lastRequestId() const
    {
        return requestsTo(QStringLiteral("/api/checkout")).last().json().value(QStringLiteral("requestId")).toString();
    }

    // Lets the monitor's next wait run out and its poll reach the service and come back.
    bool runNextPoll()
    {
        const int before = statusPolls();
        const QList<double> waits = time.requestedSleeps();
        if (time.pendingSleepers() == 0)
            return false;
        time.advance(waits.last());
        if (!QTest::qWaitFor([&] { return statusPolls() > before; }, 5000))
            return false;
        // Then the poll's answer is applied: the monitor waits again, or it has ended.
        (void)QTest::qWaitFor([&] {
            const auto kind = payment->state().kind();
            return time.pendingSleepers() > 0
                   || (kind != QorvelPurchaseState::Kind::awaitingPayment && kind != QorvelPurchaseState::Kind::pending);
        }, 15000);
        return true;
    }

    // What the browser does on the hosted page: one of "pay", "fail", "cancel".
    int pressOnPage(const QUrl &page, const QString &action)
    {
        HttpRequest request;
        request.method = "POST";
        request.url = page;
        request.url.setPath(page.path() + QLatin1Char('/') + action);
        request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
        return await(transport->send(request)).status;
    }
    QString email = QStringLiteral("ada@example.com");
};

} // namespace qorvel::test
