#include "CheckoutTestSupport.h"

#include "core/Preferences.h"

#include "checkout/CreditPurchaseViewRules.h"
#include "model/UserFacingErrorCatalog.h"

#include <QSignalSpy>

using namespace qorvel;
using namespace qorvel::test;
using Kind = QorvelPurchaseState::Kind;

namespace {

const QString sessionExpired = QStringLiteral("Your session expired. Sign in again before purchasing credits.");

server::ScriptedReply status(int code, const char *body = "{\"error\":\"x\"}")
{
    server::ScriptedReply reply;
    reply.status = code;
    reply.body = body;
    reply.headers = {{"Content-Type", "application/json"}};
    return reply;
}

// A reply held until the test opens its gate.
server::ScriptedReply held(server::ScriptedReply reply, const std::shared_ptr<server::ReplyGate> &gate)
{
    reply.gate = gate;
    return reply;
}

} // namespace

class TestPaymentService : public QObject {
    Q_OBJECT

    std::unique_ptr<CheckoutFixture> f;

private Q_SLOTS:
    void init()
    {
        f = std::make_unique<CheckoutFixture>();
        QVERIFY(f->data.isValid());
        QVERIFY(f->start());
        QVERIFY(f->signIn(f->email));
    }
    void cleanup() { f.reset(); }

    // The whole road: the order is stored before the page opens, the page pays, the monitor sees it,
    // the balance grows by the pack's credits and only then the purchase is completed.
    void purchasePaidThroughTheHostedPage()
    {
        const double before = f->service->availableCredits(f->email);
        f->purchase(QorvelCreditPack::regular, QorvelPaymentCurrency::eur);
        QCOMPARE(f->payment->state(), QorvelPurchaseState::awaitingPayment(QorvelCreditPack::regular));
        QCOMPARE(f->opener.opened.size(), 1);
        QCOMPARE(f->opener.storedBeforeOpening, QList<bool>{true});
        QCOMPARE(f->events, (QList<QorvelDiagnosticEvent>{QorvelDiagnosticEvent::checkoutStarted,
                                                           QorvelDiagnosticEvent::checkoutOpened}));
        const auto creation = f->requestsTo(QStringLiteral("/api/checkout")).last();
        QVERIFY(creation.header("Authorization").startsWith("Bearer "));
        QCOMPARE(creation.json().value(QStringLiteral("currency")).toString(), QStringLiteral("EUR"));
        QVERIFY(parseStrictUuid(f->lastRequestId()));
        QCOMPARE(f->lastRequestId(), f->lastRequestId().toLower());

        const auto tracked = PaymentOrderTrackingStore(f->defaults).load();
        QVERIFY(tracked);
        QCOMPARE(tracked->pack, QorvelCreditPack::regular);
        QCOMPARE(tracked->userID.toString(QUuid::WithoutBraces), f->auth->session()->userId);

        // Not paid yet: the state stays.
        QVERIFY(f->runNextPoll());
        QCOMPARE(f->payment->state(), QorvelPurchaseState::awaitingPayment(QorvelCreditPack::regular));
        QCOMPARE(f->requestsTo(QStringLiteral("/api/checkout/status")).last().json().value(QStringLiteral("orderId")).toString(),
                 tracked->orderID.toString(QUuid::WithoutBraces).toLower());

        QSignalSpy balance(f->cloud.get(), &QorvelCloudService::accountChanged);
        QCOMPARE(f->pressOnPage(f->opener.opened.first(), QStringLiteral("pay")), 200);
        QCOMPARE(f->service->availableCredits(f->email), before + 12);
        QVERIFY(f->runNextPoll());
        QCOMPARE(f->payment->state(), QorvelPurchaseState::completed(QorvelCreditPack::regular));
        QVERIFY(balance.size() >= 1);
        QCOMPARE(f->cloud->account()->availableCredits, before + 12);
        QCOMPARE(f->events.last(), QorvelDiagnosticEvent::checkoutCompleted);
        QCOMPARE(f->time.pendingSleepers(), 0); // the monitor ended

        // Paying twice grants once; the order stays tracked and is shown again when the card returns.
        QCOMPARE(f->pressOnPage(f->opener.opened.first(), QStringLiteral("pay")), 409);
        QCOMPARE(f->service->availableCredits(f->email), before + 12);
        await(f->payment->prepare(*f->auth, *f->cloud));
        QCOMPARE(f->payment->state(), QorvelPurchaseState::completed(QorvelCreditPack::regular));
        QCOMPARE(f->events.count(QorvelDiagnosticEvent::checkoutCompleted), 2);
    }

    void failedAndCancelledPagesEndTheOrder_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("message");
        QTest::newRow("fail") << "fail" << "Payment failed. No credits were charged.";
        QTest::newRow("cancel") << "cancel" << "Checkout expired. You can start a new payment.";
    }
    void failedAndCancelledPagesEndTheOrder()
    {
        QFETCH(QString, action);
        QFETCH(QString, message);
        const double before = f->service->availableCredits(f->email);
        f->purchase();
        QCOMPARE(f->pressOnPage(f->opener.opened.first(), action), 200);
        QVERIFY(f->runNextPoll());
        QCOMPARE(f->payment->state(), QorvelPurchaseState::failed(message));
        QCOMPARE(f->service->availableCredits(f->email), before);
    }

    // The next purchase of the same pack and currency after a failed or cancelled page reuses its
    // request id; the service opens a new order for it rather than refusing the closed one.
    void aClosedOrderGetsANewCheckoutPage_data() { failedAndCancelledPagesEndTheOrder_data(); }
    void aClosedOrderGetsANewCheckoutPage()
    {
        QFETCH(QString, action);
        const double before = f->service->availableCredits(f->email);
        f->purchase();
        const auto closed = PaymentOrderTrackingStore(f->defaults).load();
        QCOMPARE(f->pressOnPage(f->opener.opened.first(), action), 200);
        QVERIFY(f->runNextPoll());
        const QString requestId = f->lastRequestId();
        f->purchase();
        QCOMPARE(f->lastRequestId(), requestId);
        QCOMPARE(f->payment->state(), QorvelPurchaseState::awaitingPayment(QorvelCreditPack::regular));
        QCOMPARE(f->opener.opened.size(), 2);
        const auto reopened = PaymentOrderTrackingStore(f->defaults).load();
        QVERIFY(reopened->orderID != closed->orderID);
        QCOMPARE(f->service->checkout()->status(closed->orderID.toString(QUuid::WithoutBraces)),
                 std::optional<QString>(action == QLatin1String("fail") ? QStringLiteral("payment_failed")
                                                                         : QStringLiteral("expired")));
        QCOMPARE(f->pressOnPage(f->opener.opened.at(0), QStringLiteral("pay")), 409);
        QCOMPARE(f->pressOnPage(f->opener.opened.at(1), QStringLiteral("pay")), 200);
        QVERIFY(f->runNextPoll());
        QCOMPARE(f->payment->state(), QorvelPurchaseState::completed(QorvelCreditPack::regular));
        QCOMPARE(f->service->availableCredits(f->email), before + 12);
    }

    // "Reopen checkout" asks again with the same request id: the service answers with the same order
    // and a new page link, and the old link stops working.
    void reopeningReusesTheOrder()
    {
        f->purchase();
        const auto first = PaymentOrderTrackingStore(f->defaults).load();
        f->purchase();
        QCOMPARE(f->payment->state(), QorvelPurchaseState::awaitingPayment(QorvelCreditPack::regular));
        QCOMPARE(f->service->checkout()->orderCount(), 1);
        QCOMPARE(PaymentOrderTrackingStore(f->defaults).load()->orderID, first->orderID);
        QCOMPARE(f->opener.opened.size(), 2);
        QVERIFY(f->opener.opened.at(0) != f->opener.opened.at(1));
        QCOMPARE(f->pressOnPage(f->opener.opened.at(0), QStringLiteral("pay")), 404);
        QCOMPARE(f->pressOnPage(f->opener.opened.at(1), QStringLiteral("pay")), 200);
        QCOMPARE(f->time.pendingSleepers(), 1); // one monitor: the first was replaced
    }

    void scriptedStatusSequence()
    {
        f->purchase(QorvelCreditPack::extra);
        f->service->checkout()->scriptStatuses({QStringLiteral("pending"), QStringLiteral("disputed")});
        QVERIFY(f->runNextPoll());
        QCOMPARE(f->payment->state(), QorvelPurchaseState::awaitingPayment(QorvelCreditPack::extra));
        QVERIFY(f->runNextPoll());
        QCOMPARE(f->payment->state(), QorvelPurchaseState::underReview(QorvelCreditPack::extra));
        QVERIFY(f->cloud->account()); // refreshed before the state was shown
    }

    void browserRefusedKeepsTheOrderForLater()
    {
        f->opener.accepts = false;
        f->purchase();
        QCOMPARE(f->payment->state(), QorvelPurchaseState::failed(
                                          QStringLiteral("Qorvel could not open your browser. Open a browser and try again.")));
        QVERIFY(PaymentOrderTrackingStore(f->defaults).load());
        QCOMPARE(f->events.last(), QorvelDiagnosticEvent::checkoutFailed);
        await(f->payment->prepare(*f->auth, *f->cloud));
        QCOMPARE(f->payment->state(), QorvelPurchaseState::pending(QorvelCreditPack::regular));
        QCOMPARE(f->statusPolls(), 1);
    }

    void withoutCheckoutURLNothingIsSent_data()
    {
        QTest::addColumn<bool>("plainHttp");
        QTest::newRow("no endpoint") << false;
        QTest::newRow("an http endpoint gets no bearer") << true;
    }
    void withoutCheckoutURLNothingIsSent()
    {
        QFETCH(bool, plainHttp);
        f->hasCheckoutURL = plainHttp;
        f->plainHttpCheckoutURL = plainHttp;
        f->purchase();
        QCOMPARE(f->payment->state(), QorvelPurchaseState::failed(QStringLiteral("Secure checkout is unavailable. Try again shortly.")));
        QCOMPARE(f->events, QList<QorvelDiagnosticEvent>{QorvelDiagnosticEvent::checkoutFailed});
        QCOMPARE(f->creations(), 0);
    }

    void signedOutCannotBuy()
    {
        f->signOutLocally();
        f->purchase();
        QCOMPARE(f->payment->state(), QorvelPurchaseState::failed(QStringLiteral("Sign in before purchasing credits.")));
        QCOMPARE(f->creations(), 0);
    }

    void pageOnAnotherHostIsRefused()
    {
        f->hostedCheckoutHost = QStringLiteral("checkout.stripe.com");
        f->makePayment();
        f->purchase();
        QCOMPARE(f->payment->state(), QorvelPurchaseState::failed(
                                          QStringLiteral("Qorvel received an invalid checkout link. Try again; no payment was started.")));
        QVERIFY(f->opener.opened.isEmpty());
        QVERIFY(!f->defaults.contains(QString(Preferences::trackedPaymentOrder.key)));
    }

    // A 500 keeps the request id for the retry of the same pack and currency; a 409 drops it.
    void requestIdentityRetention()
    {
        f->service->script(QStringLiteral("/api/checkout"), status(500));
        f->purchase();
        QCOMPARE(f->payment->state().message(),
                 QStringLiteral("Checkout is temporarily unavailable. Try again; no payment was started."));
        const QString first = f->lastRequestId();
        f->service->script(QStringLiteral("/api/checkout"), status(409));
        f->purchase();
        QCOMPARE(f->lastRequestId(), first);
        QCOMPARE(f->payment->state().message(), QStringLiteral("This checkout is no longer open. Try again."));
        f->purchase(QorvelCreditPack::regular, QorvelPaymentCurrency::usd);
        QVERIFY(f->lastRequestId() != first);
        QCOMPARE(f->payment->state(), QorvelPurchaseState::awaitingPayment(QorvelCreditPack::regular));
        // The other currency has its own identity.
        const QString usd = f->lastRequestId();
        f->purchase(QorvelCreditPack::regular, QorvelPaymentCurrency::eur);
        QVERIFY(f->lastRequestId() != usd);
        // Both currencies of a paid pack start afresh.
        QCOMPARE(f->pressOnPage(f->opener.opened.last(), QStringLiteral("pay")), 200);
        QVERIFY(f->runNextPoll());
        QCOMPARE(f->payment->state(), QorvelPurchaseState::completed(QorvelCreditPack::regular));
        const QString paid = f->lastRequestId();
        f->purchase(QorvelCreditPack::regular, QorvelPaymentCurrency::eur);
        QVERIFY(f->lastRequestId() != paid);
    }

    void unauthorizedWithTheCurrentTokenSignsOut()
    {
        f->service->script(QStringLiteral("/api/checkout"), status(401));
        f->purchase();
        QCOMPARE(f->payment->state(), QorvelPurchaseState::failed(sessionExpired));
        QVERIFY(!f->auth->isSignedIn());
    }

    // The rejected token was replaced while the request was out: the same sentence, but the user stays
    // signed in and keeps the request identity.
    void unauthorizedWithAReplacedTokenKeepsTheSession()
    {
        const auto gate = std::make_shared<server::ReplyGate>();
        f->service->script(QStringLiteral("/api/checkout"), held(status(401), gate));
        f->startPurchase();
        QVERIFY(QTest::qWaitFor([&] { return f->creations() == 1; }, 5000));
        QorvelAuthSession renewed = *f->auth->session();
        QorvelAuthResponse response;
        response.accessToken = renewed.accessToken + QStringLiteral("x"); // same claims, another token
        response.refreshToken = renewed.refreshToken;
        response.expiresIn = 3600;
        response.user = QorvelAuthUser{renewed.userId, renewed.userEmail, std::nullopt};
        QCOMPARE(f->auth->save(response, true), QorvelAuthService::SaveOutcome::saved);
        gate->open();
        QVERIFY(QTest::qWaitFor([&] { return !f->payment->state().isCreatingCheckout(); }, 5000));
        QCOMPARE(f->payment->state(), QorvelPurchaseState::failed(sessionExpired));
        QVERIFY(f->auth->isSignedIn());
        const QString kept = f->lastRequestId();
        f->service->script(QStringLiteral("/api/checkout"), status(503));
        f->purchase();
        QCOMPARE(f->lastRequestId(), kept);
    }

    void ownerChangesWhileTheRequestIsOut_data()
    {
        QTest::addColumn<bool>("anotherUser");
        QTest::newRow("signed out") << false;
        QTest::newRow("another user signed in") << true;
    }
    void ownerChangesWhileTheRequestIsOut()
    {
        QFETCH(bool, anotherUser);
        const auto gate = std::make_shared<server::ReplyGate>();
        server::ScriptedReply created = status(200);
        created.body = R"({"checkoutUrl":"https://127.0.0.1/checkout/x","orderId":"3f2b8c1e-4d5a-4b6c-8d7e-9f0a1b2c3d4e","reused":false})";
        f->service->script(QStringLiteral("/api/checkout"), held(created, gate));
        f->startPurchase();
        QVERIFY(QTest::qWaitFor([&] { return f->creations() == 1; }, 5000));
        if (anotherUser)
            QVERIFY(f->signIn(QStringLiteral("grace@example.com")));
        else
            f->signOutLocally();
        gate->open();
        QVERIFY(QTest::qWaitFor([&] { return !f->payment->state().isCreatingCheckout(); }, 5000));
        QCOMPARE(f->payment->state(), QorvelPurchaseState::idle());
        QVERIFY(f->opener.opened.isEmpty());
        QVERIFY(!f->defaults.contains(QString(Preferences::trackedPaymentOrder.key)));
        QVERIFY(!f->events.contains(QorvelDiagnosticEvent::checkoutFailed));
    }

    // The monitor's schedule: 2 s to the first poll, 2 s after each of polls 1-7, 5 s after polls
    // 8-23, then pending.
    void monitorGivesUpAfterTwentyFourPolls()
    {
        f->purchase(QorvelCreditPack::light);
        int polls = 0;
        while (f->runNextPoll())
            ++polls;
        QCOMPARE(polls, 24);
        QCOMPARE(f->statusPolls(), 24);
        QList<double> expected;
        for (int i = 0; i < 8; ++i)
            expected << 2;
        for (int i = 0; i < 16; ++i)
            expected << 5;
        QCOMPARE(f->time.requestedSleeps(), expected);
        QCOMPARE(f->payment->state(), QorvelPurchaseState::pending(QorvelCreditPack::light));
    }

    void signingOutStopsTheMonitorBeforeItPolls()
    {
        f->purchase();
        QVERIFY(f->runNextPoll());
        f->signOutLocally();
        const int polls = f->statusPolls();
        f->time.advance(2);
        QVERIFY(QTest::qWaitFor([&] { return f->payment->state() == QorvelPurchaseState::idle(); }, 15000));
        QCOMPARE(f->statusPolls(), polls);
        QCOMPARE(f->time.pendingSleepers(), 0);
    }

    // Signing out or deleting the account leaves nothing of its order in the user's preferences; a
    // session merely rejected keeps it for when its owner signs in again.
    void signOutAndDeletionForgetTheTrackedOrder()
    {
        const auto stored = [this] { return f->defaults.contains(QString(Preferences::trackedPaymentOrder.key)); };
        f->purchase();
        QVERIFY(stored());
        f->signOutLocally();
        QVERIFY(stored());

        QVERIFY(await(f->auth->signIn(f->email, CheckoutFixture::password)));
        await(f->auth->signOut());
        QVERIFY(!f->auth->isSignedIn());
        QVERIFY(!stored());
        QCOMPARE(f->payment->state(), QorvelPurchaseState::idle());

        QVERIFY(await(f->auth->signIn(f->email, CheckoutFixture::password)));
        f->purchase();
        QVERIFY(stored());
        QVERIFY(await(f->auth->deleteAccount(CheckoutFixture::password, QString())));
        QVERIFY(!stored());
        QCOMPARE(f->payment->state(), QorvelPurchaseState::idle());
    }

    void anotherUserNeverSeesOrPollsTheOrder()
    {
        f->purchase();
        const auto first = PaymentOrderTrackingStore(f->defaults).load();
        f->payment->reset();
        QVERIFY(f->signIn(QStringLiteral("grace@example.com")));
        const int polls = f->statusPolls();
        await(f->payment->prepare(*f->auth, *f->cloud));
        QCOMPARE(f->payment->state(), QorvelPurchaseState::idle());
        QCOMPARE(f->statusPolls(), polls);
        QCOMPARE(PaymentOrderTrackingStore(f->defaults).load(), first);

        // Asked directly, the service answers another user's order like one that does not exist.
        auto rejected = std::make_shared<std::optional<int>>();
        [](QCoro::Task<PaymentOrderStatusResponse> task, std::shared_ptr<std::optional<int>> out) -> QCoro::Task<void> {
            try {
                co_await std::move(task);
                *out = 200;
            } catch (const PaymentError &error) {
                *out = error.status();
            }
        }(f->payment->paymentStatus(first->orderID, QStringLiteral("Bearer ") + f->auth->session()->accessToken), rejected);
        QVERIFY(QTest::qWaitFor([&] { return rejected->has_value(); }, 5000));
        QCOMPARE(**rejected, 404);
    }

    void vanishedOrderIsForgotten()
    {
        f->purchase();
        f->service->script(QStringLiteral("/api/checkout/status"), status(404));
        QVERIFY(f->runNextPoll());
        QCOMPARE(f->payment->state(), QorvelPurchaseState::failed(QorvelPaymentService::paymentNotFoundMessage()));
        QVERIFY(!f->defaults.contains(QString(Preferences::trackedPaymentOrder.key)));
        await(f->payment->prepare(*f->auth, *f->cloud));
        QCOMPARE(f->payment->state(), QorvelPurchaseState::idle());
    }

    void failedOrMalformedPollsAreRetried_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("500") << 500 << QByteArray("{}");
        QTest::newRow("unknown status") << 200 << QByteArray("{\"orderId\":\"3f2b8c1e-4d5a-4b6c-8d7e-9f0a1b2c3d4e\",\"pack\":\"regular\",\"status\":\"settled\",\"grantedCredits\":0,\"updatedAt\":\"\"}");
        QTest::newRow("another order") << 200 << QByteArray("{\"orderId\":\"3f2b8c1e-4d5a-4b6c-8d7e-9f0a1b2c3d4e\",\"pack\":\"regular\",\"status\":\"paid\",\"grantedCredits\":0,\"updatedAt\":\"\"}");
    }
    void failedOrMalformedPollsAreRetried()
    {
        QFETCH(int, code);
        QFETCH(QByteArray, body);
        f->purchase();
        server::ScriptedReply reply;
        reply.status = code;
        reply.body = body;
        f->service->script(QStringLiteral("/api/checkout/status"), reply);
        QVERIFY(f->runNextPoll());
        QCOMPARE(f->payment->state(), QorvelPurchaseState::awaitingPayment(QorvelCreditPack::regular));
        QCOMPARE(f->time.pendingSleepers(), 1);
        QVERIFY(f->runNextPoll());
        QCOMPARE(f->statusPolls(), 2);
    }

    // A refresh that gets nothing readable about the order keeps what was known: a paid order stays
    // paid, and the card says the status could not be checked. Known nothing yet (a new start), the
    // card does not claim the payment pending. The next answer counts again.
    void refreshWithoutAnAnswerKeepsWhatWasKnown_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("restarted");
        for (const char *failure : {"no checkout endpoint", "malformed reply", "server error"}) {
            QTest::newRow(failure) << failure << false;
            QTest::newRow(qPrintable(QStringLiteral("%1, after a restart").arg(QLatin1String(failure)))) << failure << true;
        }
    }
    void refreshWithoutAnAnswerKeepsWhatWasKnown()
    {
        using CreditPurchaseViewRules::statusRow;
        QFETCH(QString, failure);
        QFETCH(bool, restarted);
        const QString unchecked = QStringLiteral("Qorvel could not check this payment. Try again.");
        f->purchase(QorvelCreditPack::extra);
        QCOMPARE(f->pressOnPage(f->opener.opened.first(), QStringLiteral("pay")), 200);
        QVERIFY(f->runNextPoll());
        const QorvelPurchaseState paid = QorvelPurchaseState::completed(QorvelCreditPack::extra);
        QCOMPARE(f->payment->state(), paid);
        if (restarted)
            f->makePayment();

        const int polls = f->statusPolls();
        if (failure == "no checkout endpoint")
            f->hasCheckoutURL = false;
        else
            f->service->script(QStringLiteral("/api/checkout/status"), status(failure == "server error" ? 500 : 200, "{\"orderId\":"));
        await(f->payment->refreshPayment(*f->auth, *f->cloud));
        QCOMPARE(f->statusPolls(), polls + (failure == "no checkout endpoint" ? 0 : 1));
        QVERIFY(f->payment->isStatusUnchecked());
        if (restarted) {
            QCOMPARE(f->payment->state(), QorvelPurchaseState::pending(QorvelCreditPack::extra));
            QCOMPARE(statusRow(f->payment->state(), true)->text, unchecked);
        } else {
            QCOMPARE(f->payment->state(), paid);
            QCOMPARE(statusRow(f->payment->state(), true)->text, QStringLiteral("20 + 5 free credits added. ") + unchecked);
        }
        QVERIFY(f->payment->state().canRefreshPayment()); // "Refresh payment" stays offered

        f->hasCheckoutURL = true;
        await(f->payment->refreshPayment(*f->auth, *f->cloud));
        QCOMPARE(f->payment->state(), paid);
        QVERIFY(!f->payment->isStatusUnchecked());
        QCOMPARE(statusRow(f->payment->state(), false)->text, QStringLiteral("20 + 5 free credits added."));
    }

    // A creation waits for the service; showing the card again meanwhile must not offer the buy button
    // again, nor poll the order the creation is about to replace.
    void showingTheCardDuringCreationKeepsItCreating()
    {
        f->purchase(QorvelCreditPack::light); // an earlier order is tracked
        f->payment->reset();
        const int polls = f->statusPolls();
        const auto gate = std::make_shared<server::ReplyGate>();
        f->service->script(QStringLiteral("/api/checkout"), held(status(503), gate));
        f->startPurchase(QorvelCreditPack::extra);
        QVERIFY(QTest::qWaitFor([&] { return f->creations() == 2; }, 5000));
        await(f->payment->prepare(*f->auth, *f->cloud));
        QCOMPARE(f->payment->state(), QorvelPurchaseState::creatingCheckout(QorvelCreditPack::extra));
        QCOMPARE(f->statusPolls(), polls);
        // A second press meanwhile sends nothing.
        f->purchase(QorvelCreditPack::extra);
        QCOMPARE(f->creations(), 2);
        gate->open();
        QVERIFY(QTest::qWaitFor([&] { return !f->payment->state().isCreatingCheckout(); }, 5000));
    }
};

QTEST_MAIN(TestPaymentService)
#include "tst_payment_service.moc"
