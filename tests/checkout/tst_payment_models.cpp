#include "checkout/CheckoutProtocol.h"
#include "checkout/CreditPurchasePresentation.h"
#include "checkout/CreditPurchaseViewRules.h"
#include "checkout/PaymentModels.h"
#include "checkout/TrackedPaymentOrder.h"
#include "core/Preferences.h"
#include "model/DecodingError.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace qorvel;

Q_DECLARE_METATYPE(QorvelCreditPack)
Q_DECLARE_METATYPE(QorvelPaymentCurrency)
Q_DECLARE_METATYPE(QorvelPurchaseState)
Q_DECLARE_METATYPE(PaymentTrackingPolicy::Resolution)

namespace {

const QString host = QStringLiteral("checkout.stripe.com");

QJsonObject creationBody()
{
    return {{QStringLiteral("checkoutUrl"), QStringLiteral("https://checkout.stripe.com/c/pay/cs_1")},
            {QStringLiteral("orderId"), QStringLiteral("3f2b8c1e-4d5a-4b6c-8d7e-9f0a1b2c3d4e")},
            {QStringLiteral("reused"), false}};
}

const QString userID = QStringLiteral("a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d");

} // namespace

class TestPaymentModels : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void packs_data()
    {
        QTest::addColumn<QorvelCreditPack>("pack");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("price");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("usd");
        QTest::addColumn<QString>("eur");
        QTest::newRow("light") << QorvelCreditPack::light << "light" << "Light Pack" << 5 << "5 credits" << "$5" << "5 €";
        QTest::newRow("regular") << QorvelCreditPack::regular << "regular" << "Regular Pack" << 10
                                 << "10 + 2 free credits" << "$10" << "10 €";
        QTest::newRow("extra") << QorvelCreditPack::extra << "extra" << "Extra Pack" << 20 << "20 + 5 free credits"
                               << "$20" << "20 €";
    }
    void packs()
    {
        QFETCH(QorvelCreditPack, pack);
        QFETCH(QString, id);
        QCOMPARE(CreditPacks::id(pack), id);
        QCOMPARE(CreditPacks::fromId(id), pack);
        QTEST(CreditPacks::title(pack), "title");
        QTEST(CreditPacks::price(pack), "price");
        QTEST(CreditPacks::creditSummary(pack), "summary");
        QTEST(PaymentCurrencies::priceLabel(QorvelPaymentCurrency::usd, CreditPacks::price(pack)), "usd");
        QTEST(PaymentCurrencies::priceLabel(QorvelPaymentCurrency::eur, CreditPacks::price(pack)), "eur");
        QVERIFY(PaymentCurrencies::priceLabel(QorvelPaymentCurrency::eur, 5).contains(QChar(0x20AC)));
        QVERIFY(!CreditPacks::fromId(id.toUpper()));
    }

    void regionalCurrency_data()
    {
        QTest::addColumn<QString>("region");
        QTest::addColumn<bool>("euro");
        const QStringList euro = QStringLiteral("AD AT BE BG BL CY DE EE ES FI FR GF GP GR HR IE IT LT LU LV MC ME MF "
                                                "MQ MT NL PM PT RE SI SK SM VA XK YT")
                                     .split(QLatin1Char(' '));
        QCOMPARE(euro.size(), 35);
        for (const QString &code : euro)
            QTest::newRow(qPrintable(code)) << code << true;
        QTest::newRow("lower-case fr") << "fr" << true;
        for (const char *other : {"GB", "CH", "US", "150", "", "FRA"})
            QTest::newRow(other) << QString::fromLatin1(other) << false;
    }
    void regionalCurrency()
    {
        QFETCH(QString, region);
        QFETCH(bool, euro);
        QCOMPARE(PaymentCurrencies::regionalDefault(region),
                 euro ? QorvelPaymentCurrency::eur : QorvelPaymentCurrency::usd);
        QCOMPARE(PaymentCurrencies::regionalDefault(std::nullopt), QorvelPaymentCurrency::usd);
    }

    void purchaseStateFlags_data()
    {
        QTest::addColumn<QorvelPurchaseState>("state");
        QTest::addColumn<bool>("locks");
        QTest::addColumn<bool>("creating");
        QTest::addColumn<bool>("awaiting");
        QTest::addColumn<bool>("refresh");
        const auto pack = QorvelCreditPack::regular;
        QTest::newRow("creatingCheckout") << QorvelPurchaseState::creatingCheckout(pack) << true << true << false << false;
        QTest::newRow("awaitingPayment") << QorvelPurchaseState::awaitingPayment(pack) << true << false << true << false;
        QTest::newRow("completed") << QorvelPurchaseState::completed(pack) << false << false << false << true;
        QTest::newRow("pending") << QorvelPurchaseState::pending(pack) << false << false << false << true;
        QTest::newRow("partiallyRefunded") << QorvelPurchaseState::partiallyRefunded(pack) << false << false << false << true;
        QTest::newRow("refunded") << QorvelPurchaseState::refunded(pack) << false << false << false << true;
        QTest::newRow("underReview") << QorvelPurchaseState::underReview(pack) << false << false << false << true;
        QTest::newRow("failed") << QorvelPurchaseState::failed(QStringLiteral("x")) << false << false << false << false;
        QTest::newRow("idle") << QorvelPurchaseState::idle() << false << false << false << false;
    }
    void purchaseStateFlags()
    {
        QFETCH(QorvelPurchaseState, state);
        QTEST(state.locksPackSelection(), "locks");
        QTEST(state.isCreatingCheckout(), "creating");
        QTEST(state.isAwaitingPayment(), "awaiting");
        QTEST(state.canRefreshPayment(), "refresh");
    }

    void purchaseStateEquality()
    {
        QCOMPARE(QorvelPurchaseState::completed(QorvelCreditPack::light), QorvelPurchaseState::completed(QorvelCreditPack::light));
        QVERIFY(!(QorvelPurchaseState::completed(QorvelCreditPack::light) == QorvelPurchaseState::completed(QorvelCreditPack::extra)));
        QVERIFY(!(QorvelPurchaseState::failed(QStringLiteral("a")) == QorvelPurchaseState::failed(QStringLiteral("b"))));
        QVERIFY(!(QorvelPurchaseState::pending(QorvelCreditPack::light) == QorvelPurchaseState::completed(QorvelCreditPack::light)));
    }

    void statusResolution_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<PaymentTrackingPolicy::Resolution>("resolution");
        using R = PaymentTrackingPolicy::Resolution;
        QTest::newRow("pending") << "pending" << R::waiting;
        QTest::newRow("checkout_created") << "checkout_created" << R::waiting;
        QTest::newRow("paid") << "paid" << R::paid;
        QTest::newRow("payment_failed") << "payment_failed" << R::paymentFailed;
        QTest::newRow("expired") << "expired" << R::expired;
        QTest::newRow("partially_refunded") << "partially_refunded" << R::partiallyRefunded;
        QTest::newRow("refunded") << "refunded" << R::refunded;
        QTest::newRow("disputed") << "disputed" << R::underReview;
        QTest::newRow("chargeback") << "chargeback" << R::underReview;
        QTest::newRow("manual_review") << "manual_review" << R::underReview;
    }
    void statusResolution()
    {
        QFETCH(QString, status);
        const auto decoded = PaymentOrderStatuses::fromId(status);
        QVERIFY(decoded);
        QCOMPARE(PaymentOrderStatuses::id(*decoded), status);
        QTEST(PaymentTrackingPolicy::resolution(*decoded), "resolution");
        QVERIFY(!PaymentOrderStatuses::fromId(status.toUpper()));
    }

    void policies()
    {
        const QUuid tracked = QUuid::fromString(userID);
        const QString sid = QStringLiteral("session-a");
        QVERIFY(PaymentTrackingPolicy::isOwnedByCurrentSession(tracked, userID.toLower(), sid, sid));
        QVERIFY(PaymentTrackingPolicy::isOwnedByCurrentSession(tracked, userID.toUpper(), sid, sid));
        QVERIFY(!PaymentTrackingPolicy::isOwnedByCurrentSession(tracked, QStringLiteral("user-1"), sid, sid));
        QVERIFY(!PaymentTrackingPolicy::isOwnedByCurrentSession(tracked, QStringLiteral("{") + userID + QStringLiteral("}"), sid, sid));
        QVERIFY(!PaymentTrackingPolicy::isOwnedByCurrentSession(tracked, userID, sid, std::nullopt));
        QVERIFY(!PaymentTrackingPolicy::isOwnedByCurrentSession(tracked, std::nullopt, sid, sid));
        QVERIFY(!PaymentTrackingPolicy::isOwnedByCurrentSession(tracked, userID, sid, QStringLiteral("SESSION-A")));
        QVERIFY(!PaymentTrackingPolicy::isOwnedByCurrentSession(QUuid::createUuid(), userID, sid, sid));

        QVERIFY(PaymentTrackingPolicy::shouldDiscardTracking(404));
        QVERIFY(!PaymentTrackingPolicy::shouldDiscardTracking(410));
        QVERIFY(PaymentTrackingPolicy::shouldInvalidateSession(401));
        QVERIFY(!PaymentTrackingPolicy::shouldInvalidateSession(403));

        QVERIFY(!CheckoutFailureRetentionPolicy::shouldClearRequestIdentity(401, false));
        QVERIFY(CheckoutFailureRetentionPolicy::shouldClearRequestIdentity(401, true));
        QVERIFY(CheckoutFailureRetentionPolicy::shouldClearRequestIdentity(409, false));
        QVERIFY(!CheckoutFailureRetentionPolicy::shouldClearRequestIdentity(500, true));
        QVERIFY(!CheckoutFailureRetentionPolicy::shouldClearRequestIdentity(std::nullopt, true));
    }

    void ownership()
    {
        CheckoutSessionOwnership ownership;
        const QUuid any = QUuid::createUuid();
        QVERIFY(!ownership.belongsToCurrentSession(any, std::nullopt, std::nullopt));
        QVERIFY(!ownership.belongsToSession(std::nullopt, std::nullopt));
        const QUuid generation = ownership.begin(QStringLiteral("Bearer a"), QStringLiteral("u"), QStringLiteral("s"));
        QCOMPARE(ownership.generation, generation);
        QVERIFY(ownership.belongsToCurrentSession(generation, QStringLiteral("u"), QStringLiteral("s")));
        QVERIFY(!ownership.belongsToCurrentSession(any, QStringLiteral("u"), QStringLiteral("s")));
        QVERIFY(!ownership.belongsToCurrentSession(generation, QStringLiteral("U"), QStringLiteral("s")));
        QVERIFY(ownership.belongsToSession(QStringLiteral("u"), QStringLiteral("s")));
        QVERIFY(!ownership.belongsToSession(QStringLiteral("u"), std::nullopt));
        ownership.clear();
        QCOMPARE(ownership, CheckoutSessionOwnership());
        QVERIFY(!ownership.belongsToCurrentSession(generation, QStringLiteral("u"), QStringLiteral("s")));
    }

    void trackingStore()
    {
        UserDefaults defaults;
        PaymentOrderTrackingStore store(defaults);
        QVERIFY(!store.load());
        const TrackedPaymentOrder order{QUuid::createUuid(), QUuid::fromString(userID), QorvelCreditPack::regular,
                                        QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 890), Qt::UTC)};
        QVERIFY(store.save(order));
        // A data value with exactly the four members, upper-case UUIDs and whole seconds.
        const QJsonObject stored = QJsonDocument::fromJson(*defaults.data(QString(Preferences::trackedPaymentOrder.key))).object();
        QCOMPARE(stored.size(), 4);
        QCOMPARE(stored.value(QStringLiteral("orderID")).toString(), order.orderID.toString(QUuid::WithoutBraces).toUpper());
        QCOMPARE(stored.value(QStringLiteral("createdAt")).toString(), QStringLiteral("2026-03-04T05:06:07Z"));
        const auto loaded = store.load();
        QVERIFY(loaded);
        QCOMPARE(loaded->orderID, order.orderID);
        QCOMPARE(loaded->userID, order.userID);
        QCOMPARE(loaded->pack, order.pack);
        QCOMPARE(loaded->createdAt, QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC));

        QVERIFY(!store.clear(QUuid::createUuid()));
        QVERIFY(store.load());
        QVERIFY(store.clear(order.orderID));
        QVERIFY(!defaults.contains(QString(Preferences::trackedPaymentOrder.key)));
        QVERIFY(!store.clear(order.orderID));
    }

    void trackingStoreDamage_data()
    {
        QTest::addColumn<QByteArray>("data");
        const QByteArray good = R"({"orderID":"3F2B8C1E-4D5A-4B6C-8D7E-9F0A1B2C3D4E","userID":"A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D","pack":"light","createdAt":"2026-01-01T00:00:00Z"})";
        QTest::newRow("not JSON") << QByteArray("{nope");
        QTest::newRow("member missing") << QByteArray(R"({"orderID":"3F2B8C1E-4D5A-4B6C-8D7E-9F0A1B2C3D4E","pack":"light","createdAt":"2026-01-01T00:00:00Z"})");
        QTest::newRow("braced UUID") << QByteArray(good).replace("\"3F2B", "\"{3F2B").replace("3D4E\"", "3D4E}\"");
        QTest::newRow("unknown pack") << QByteArray(good).replace("light", "mega");
        QTest::newRow("fractional seconds") << QByteArray(good).replace(":00Z", ":00.5Z");
        QTest::newRow("offset instead of Z") << QByteArray(good).replace(":00Z", ":00+01:00");
        QTest::newRow("date only") << QByteArray(good).replace("T00:00:00Z", "");
        QTest::newRow("pack of another type") << QByteArray(good).replace("\"light\"", "1");
    }
    void trackingStoreDamage()
    {
        QFETCH(QByteArray, data);
        UserDefaults defaults;
        defaults.setData(QString(Preferences::trackedPaymentOrder.key), data);
        PaymentOrderTrackingStore store(defaults);
        QVERIFY(!store.load());
        QVERIFY(!defaults.contains(QString(Preferences::trackedPaymentOrder.key)));
    }

    void trackingStoreLeavesOtherTypesAlone()
    {
        UserDefaults defaults;
        defaults.setString(QString(Preferences::trackedPaymentOrder.key), QStringLiteral("{}"));
        PaymentOrderTrackingStore store(defaults);
        QVERIFY(!store.load());
        QCOMPARE(defaults.string(QString(Preferences::trackedPaymentOrder.key)), QStringLiteral("{}"));
        QVERIFY(!store.clear(QUuid::createUuid()));
        QCOMPARE(defaults.string(QString(Preferences::trackedPaymentOrder.key)), QStringLiteral("{}"));
    }

    void creationReplyValidation_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("outcome"); // ok | rejected | decoding | invalidResponse | invalidCheckoutURL
        const auto with = [](const char *key, const QJsonValue &value) {
            QJsonObject body = creationBody();
            if (value.isUndefined())
                body.remove(QLatin1String(key));
            else
                body.insert(QLatin1String(key), value);
            return QJsonDocument(body).toJson(QJsonDocument::Compact);
        };
        const QByteArray good = with("reused", false);
        QTest::newRow("valid") << 200 << good << userID << "ok";
        QTest::newRow("reused true") << 200 << with("reused", true) << userID << "ok";
        QTest::newRow("reused missing") << 200 << with("reused", QJsonValue::Undefined) << userID << "decoding";
        QTest::newRow("reused a string") << 200 << with("reused", QStringLiteral("no")) << userID << "decoding";
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << userID << "decoding";
        QTest::newRow("upper-case orderId") << 200 << with("orderId", QStringLiteral("3F2B8C1E-4D5A-4B6C-8D7E-9F0A1B2C3D4E")) << userID << "ok";
        QTest::newRow("orderId not a UUID") << 200 << with("orderId", QStringLiteral("order-1")) << userID << "invalidResponse";
        QTest::newRow("user not a UUID") << 200 << good << QStringLiteral("user-1") << "invalidResponse";
        QTest::newRow("http page") << 200 << with("checkoutUrl", QStringLiteral("http://checkout.stripe.com/c/pay")) << userID << "invalidCheckoutURL";
        QTest::newRow("other host") << 200 << with("checkoutUrl", QStringLiteral("https://evil.example/c/pay")) << userID << "invalidCheckoutURL";
        QTest::newRow("host as suffix") << 200 << with("checkoutUrl", QStringLiteral("https://checkout.stripe.com.evil.example/")) << userID << "invalidCheckoutURL";
        QTest::newRow("user info") << 200 << with("checkoutUrl", QStringLiteral("https://checkout.stripe.com@evil.example/")) << userID << "invalidCheckoutURL";
        QTest::newRow("no host") << 200 << with("checkoutUrl", QStringLiteral("https:///c/pay")) << userID << "invalidCheckoutURL";
        QTest::newRow("not a URL") << 200 << with("checkoutUrl", QStringLiteral("checkout")) << userID << "invalidCheckoutURL";
        QTest::newRow("port, path and query") << 200 << with("checkoutUrl", QStringLiteral("https://checkout.stripe.com:8443/c/pay?x=1#f")) << userID << "ok";
        QTest::newRow("500 before the body") << 500 << QByteArray("{}") << userID << "rejected";
        QTest::newRow("409") << 409 << good << userID << "rejected";
    }
    void creationReplyValidation()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, user);
        QFETCH(QString, outcome);
        QString seen;
        try {
            const CheckoutCreation creation = CheckoutProtocol::validateCreation(HttpResponse{status, {}, body}, user, host);
            seen = QStringLiteral("ok");
            QCOMPARE(creation.orderID, QUuid::fromString(QStringLiteral("3f2b8c1e-4d5a-4b6c-8d7e-9f0a1b2c3d4e")));
            QCOMPARE(creation.owner, QUuid::fromString(userID));
        } catch (const PaymentError &error) {
            if (error.kind() == PaymentError::Kind::checkoutRejected) {
                seen = QStringLiteral("rejected");
                QCOMPARE(error.status(), status);
            } else {
                seen = error.kind() == PaymentError::Kind::invalidResponse ? QStringLiteral("invalidResponse")
                                                                           : QStringLiteral("invalidCheckoutURL");
            }
        } catch (const DecodingError &) {
            seen = QStringLiteral("decoding");
        }
        QCOMPARE(seen, outcome);
    }

    void statusReplyDecoding_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("decodes");
        const QByteArray good = R"({"orderId":"3F2B8C1E-4D5A-4B6C-8D7E-9F0A1B2C3D4E","pack":"extra","status":"paid","grantedCredits":25,"updatedAt":"2026-01-01T00:00:00Z","extra":1})";
        QTest::newRow("valid, upper-case id, extra member") << good << true;
        QTest::newRow("unknown status") << QByteArray(good).replace("\"paid\"", "\"settled\"") << false;
        QTest::newRow("status in upper case") << QByteArray(good).replace("\"paid\"", "\"PAID\"") << false;
        QTest::newRow("unknown pack") << QByteArray(good).replace("extra\",", "mega\",") << false;
        QTest::newRow("grantedCredits missing") << QByteArray(good).replace("\"grantedCredits\":25,", "") << false;
        QTest::newRow("updatedAt missing") << QByteArray(good).replace(",\"updatedAt\":\"2026-01-01T00:00:00Z\"", "") << false;
        QTest::newRow("orderId not a UUID") << QByteArray(good).replace("3F2B8C1E-", "X") << false;
    }
    void statusReplyDecoding()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, decodes);
        try {
            const auto status = CheckoutProtocol::decodeStatus(HttpResponse{200, {}, body});
            QVERIFY(decodes);
            QCOMPARE(status.pack, QorvelCreditPack::extra);
            QCOMPARE(status.status, PaymentOrderStatus::paid);
            QCOMPARE(status.grantedCredits, 25.0);
        } catch (const DecodingError &) {
            QVERIFY(!decodes);
        }
    }

    void requests()
    {
        const QUrl endpoint(QStringLiteral("https://api.example/api/checkout"));
        const QUuid requestId = QUuid::fromString(QStringLiteral("{3F2B8C1E-4D5A-4B6C-8D7E-9F0A1B2C3D4E}"));
        const HttpRequest creation = CheckoutProtocol::creationRequest(endpoint, QStringLiteral("Bearer t"),
                                                                       QorvelCreditPack::regular, QorvelPaymentCurrency::eur, requestId);
        QCOMPARE(creation.method, QByteArray("POST"));
        QCOMPARE(creation.timeoutSeconds, 15.0);
        QCOMPARE(creation.header("Authorization"), QByteArray("Bearer t"));
        QCOMPARE(creation.header("Content-Type"), QByteArray("application/json"));
        const QJsonObject body = QJsonDocument::fromJson(creation.body).object();
        QCOMPARE(body, (QJsonObject{{QStringLiteral("pack"), QStringLiteral("regular")},
                                    {QStringLiteral("currency"), QStringLiteral("EUR")},
                                    {QStringLiteral("requestId"), QStringLiteral("3f2b8c1e-4d5a-4b6c-8d7e-9f0a1b2c3d4e")}}));
        const HttpRequest status = CheckoutProtocol::statusRequest(endpoint, QStringLiteral("Bearer t"), requestId);
        QCOMPARE(status.timeoutSeconds, 10.0);
        QCOMPARE(QJsonDocument::fromJson(status.body).object(),
                 (QJsonObject{{QStringLiteral("action"), QStringLiteral("status")},
                              {QStringLiteral("orderId"), QStringLiteral("3f2b8c1e-4d5a-4b6c-8d7e-9f0a1b2c3d4e")}}));
    }

    void presentation()
    {
        CreditPurchasePresentation presentation(false, QorvelSettingsTab::history);
        QCOMPARE(presentation.selectedPack(), QorvelCreditPack::extra);
        presentation.show();
        QCOMPARE(presentation.selectedSettingsTab(), QorvelSettingsTab::general);
        QVERIFY(presentation.isExpanded());
        presentation.hide();
        QVERIFY(!presentation.isExpanded());
        QCOMPARE(presentation.selectedSettingsTab(), QorvelSettingsTab::general);
        presentation.toggle();
        QVERIFY(presentation.isExpanded());
    }

    void viewRules_data()
    {
        QTest::addColumn<QorvelPurchaseState>("state");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("checkout");
        QTest::addColumn<bool>("checkoutEnabled");
        QTest::addColumn<bool>("selectable");
        QTest::addColumn<bool>("refresh");
        const auto pack = QorvelCreditPack::extra;
        QTest::newRow("idle") << QorvelPurchaseState::idle() << QString() << QString() << "Continue to checkout" << true << true << false;
        QTest::newRow("creating") << QorvelPurchaseState::creatingCheckout(pack) << "arrow.triangle.2.circlepath"
                                  << "Preparing secure checkout…" << "Continue to checkout" << false << false << false;
        QTest::newRow("awaiting") << QorvelPurchaseState::awaitingPayment(pack) << "checkmark.shield"
                                  << "Checkout opened. Your balance will update automatically." << "Reopen checkout" << true << false << false;
        QTest::newRow("completed") << QorvelPurchaseState::completed(pack) << "checkmark.circle.fill"
                                   << "20 + 5 free credits added." << "Continue to checkout" << true << true << true;
        QTest::newRow("pending") << QorvelPurchaseState::pending(pack) << "clock"
                                 << "Payment is still pending. You can refresh its status." << "Continue to checkout" << true << true << true;
        QTest::newRow("underReview") << QorvelPurchaseState::underReview(pack) << "exclamationmark.shield.fill"
                                     << "This payment is under review. Your balance reflects its current status."
                                     << "Continue to checkout" << true << true << true;
        QTest::newRow("failed") << QorvelPurchaseState::failed(QStringLiteral("<b>No</b>")) << "exclamationmark.triangle.fill"
                                << "<b>No</b>" << "Continue to checkout" << true << true << false;
    }
    void viewRules()
    {
        using namespace CreditPurchaseViewRules;
        QFETCH(QorvelPurchaseState, state);
        QFETCH(QString, symbol);
        const auto row = statusRow(state);
        QCOMPARE(row.has_value(), !symbol.isEmpty());
        if (row) {
            QCOMPARE(row->symbol, symbol);
            QTEST(row->text, "text");
        }
        QTEST(checkoutTitle(state), "checkout");
        QTEST(isCheckoutEnabled(state, true), "checkoutEnabled");
        QVERIFY(!isCheckoutEnabled(state, false));
        QTEST(isSelectionEnabled(state), "selectable");
        QTEST(showsRefreshPayment(state), "refresh");
    }

    // After a refresh that got no readable answer: an outcome known before keeps its row and adds the
    // failure; the pending shown while asking gives way to it; states with nothing to refresh ignore it.
    void uncheckedStatusRow_data()
    {
        QTest::addColumn<QorvelPurchaseState>("state");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("text");
        const auto pack = QorvelCreditPack::regular;
        const QString unchecked = QStringLiteral("Qorvel could not check this payment. Try again.");
        QTest::newRow("completed") << QorvelPurchaseState::completed(pack) << "checkmark.circle.fill"
                                   << "10 + 2 free credits added. " + unchecked;
        QTest::newRow("refunded") << QorvelPurchaseState::refunded(pack) << "arrow.uturn.backward.circle.fill"
                                  << "This payment was refunded. Your balance is updated. " + unchecked;
        QTest::newRow("pending") << QorvelPurchaseState::pending(pack) << "exclamationmark.triangle.fill" << unchecked;
        QTest::newRow("awaiting") << QorvelPurchaseState::awaitingPayment(pack) << "checkmark.shield"
                                  << "Checkout opened. Your balance will update automatically.";
        QTest::newRow("failed") << QorvelPurchaseState::failed(QStringLiteral("No.")) << "exclamationmark.triangle.fill" << "No.";
        QTest::newRow("idle") << QorvelPurchaseState::idle() << QString() << QString();
    }
    void uncheckedStatusRow()
    {
        QFETCH(QorvelPurchaseState, state);
        QFETCH(QString, symbol);
        const auto row = CreditPurchaseViewRules::statusRow(state, true);
        QCOMPARE(row.has_value(), !symbol.isEmpty());
        if (row) {
            QCOMPARE(row->symbol, symbol);
            QTEST(row->text, "text");
        }
    }

    void viewCurrencyAndLabels()
    {
        using namespace CreditPurchaseViewRules;
        QCOMPARE(currency(std::nullopt, QStringLiteral("FR")), QorvelPaymentCurrency::eur);
        QCOMPARE(currency(QStringLiteral("EUR"), QStringLiteral("US")), QorvelPaymentCurrency::eur);
        QCOMPARE(currency(QStringLiteral("GBP"), QStringLiteral("FR")), QorvelPaymentCurrency::usd);
        QCOMPARE(packAccessibilityLabel(QorvelCreditPack::regular, QorvelPaymentCurrency::eur),
                 QStringLiteral("Regular Pack, 10 €, 10 + 2 free credits"));
        QCOMPARE(baseCreditsText(QorvelCreditPack::regular), QStringLiteral("10 credits"));
        QCOMPARE(bonusBadgeText(QorvelCreditPack::regular), QStringLiteral("+2 FREE"));
        QCOMPARE(bonusBadgeText(QorvelCreditPack::extra), QStringLiteral("+5 FREE"));
        QVERIFY(!bonusBadgeText(QorvelCreditPack::light));
        QCOMPARE(currencyAccessibilityLabel(QorvelPaymentCurrency::usd), QStringLiteral("Pay in US dollars"));
    }
};

QTEST_MAIN(TestPaymentModels)
#include "tst_payment_models.moc"
