#include "accounts/AccountsTestSupport.h"
#include "checkout/CreditPurchasePresentation.h"
#include "checkout/CreditPurchaseView.h"
#include "checkout/QorvelPaymentService.h"
#include "cloud/QorvelCloudService.h"
#include "core/Preferences.h"
#include "fakes/Artefacts.h"
#include "fakes/FakeUrlOpener.h"
#include "fakes/VirtualTime.h"
#include "fakes/InertCloud.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTest>

using namespace qorvel;
using namespace qorvel::test;

Q_DECLARE_METATYPE(QorvelPurchaseState)

namespace {

// The payment service with its state set by the test, as its operations would set it.
class ScriptedPaymentService final : public QorvelPaymentService {
public:
    using QorvelPaymentService::QorvelPaymentService;
    using QorvelPaymentService::setState;
};

struct ViewFixture {
    AuthFixture account;
    UserDefaults defaults;
    VirtualTime time{1000};
    FakeWallClock wall;
    FakeUrlOpener opener;
    QorvelCloudService cloud{inertCloudDependencies()};
    CreditPurchasePresentation presentation;
    std::unique_ptr<ScriptedPaymentService> payment;
    std::unique_ptr<CreditPurchaseView> view;
    int closes = 0;

    explicit ViewFixture(bool signedIn = true, std::optional<QString> region = QStringLiteral("US"))
    {
        if (signedIn)
            account.makeSignedIn(account.session());
        else
            account.make();
        QorvelPaymentService::Dependencies d;
        d.sleeper = &time;
        d.clock = &wall;
        d.opener = &opener;
        d.defaults = &defaults;
        d.checkoutURL = [] { return std::optional<QUrl>(); };
        payment = std::make_unique<ScriptedPaymentService>(std::move(d));
        view = std::make_unique<CreditPurchaseView>(*payment, cloud, *account.auth, [this] { ++closes; }, presentation,
                                                    defaults, region);
        view->resize(460, view->sizeHint().height());
        view->show();
        drainEvents();
    }

    template <typename T = QWidget> T *child(const QString &name) const { return view->findChild<T *>(name); }
    QAbstractButton *pack(const char *id) const { return child<QAbstractButton>(QStringLiteral("packButton_") + QLatin1String(id)); }
    QAbstractButton *currency(const char *id) const { return child<QAbstractButton>(QStringLiteral("currencyButton_") + QLatin1String(id)); }
    QPushButton *checkout() const { return child<QPushButton>(QStringLiteral("checkoutButton")); }
    QPushButton *refresh() const { return child<QPushButton>(QStringLiteral("refreshPaymentButton")); }
    QWidget *statusRow() const { return child(QStringLiteral("paymentStatusRow")); }
    QString statusText() const { return statusRow()->accessibleDescription(); }
};

} // namespace

class TestCreditPurchaseView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void states_data()
    {
        QTest::addColumn<QorvelPurchaseState>("state");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("checkoutTitle");
        QTest::addColumn<bool>("checkoutEnabled");
        QTest::addColumn<bool>("packsEnabled");
        QTest::addColumn<bool>("refreshShown");
        const auto pack = QorvelCreditPack::extra;
        QTest::newRow("idle") << QorvelPurchaseState::idle() << "idle" << QString() << "Continue to checkout" << true << true << false;
        QTest::newRow("creating") << QorvelPurchaseState::creatingCheckout(pack) << "creating-checkout"
                                  << "Preparing secure checkout…" << "Continue to checkout" << false << false << false;
        QTest::newRow("awaiting") << QorvelPurchaseState::awaitingPayment(pack) << "awaiting-payment"
                                  << "Checkout opened. Your balance will update automatically." << "Reopen checkout" << true << false << false;
        QTest::newRow("completed") << QorvelPurchaseState::completed(pack) << "completed" << "20 + 5 free credits added."
                                   << "Continue to checkout" << true << true << true;
        QTest::newRow("pending") << QorvelPurchaseState::pending(pack) << "pending"
                                 << "Payment is still pending. You can refresh its status." << "Continue to checkout" << true << true << true;
        QTest::newRow("partially refunded") << QorvelPurchaseState::partiallyRefunded(pack) << "partially-refunded"
                                            << "This payment was partially refunded. Your balance is updated."
                                            << "Continue to checkout" << true << true << true;
        QTest::newRow("refunded") << QorvelPurchaseState::refunded(pack) << "refunded"
                                  << "This payment was refunded. Your balance is updated." << "Continue to checkout" << true << true << true;
        QTest::newRow("under review") << QorvelPurchaseState::underReview(pack) << "under-review"
                                      << "This payment is under review. Your balance reflects its current status."
                                      << "Continue to checkout" << true << true << true;
        QTest::newRow("failed, markup shown as text") << QorvelPurchaseState::failed(QStringLiteral("<b>Payment failed.</b> No credits were charged."))
                                                      << "failed" << "<b>Payment failed.</b> No credits were charged."
                                                      << "Continue to checkout" << true << true << false;
    }
    // Each state's row, buttons and enabled controls; a screenshot of each for review.
    void states()
    {
        QFETCH(QorvelPurchaseState, state);
        QFETCH(QString, text);
        ViewFixture f;
        f.payment->setState(state);
        QCOMPARE(f.statusRow()->isVisible(), !text.isEmpty());
        if (!text.isEmpty()) {
            QCOMPARE(f.statusText(), text);
            // One element for assistive technologies: no children of its own.
            QVERIFY(f.statusRow()->findChildren<QWidget *>().isEmpty());
            QCOMPARE(f.statusRow()->accessibleName(), QStringLiteral("Payment status"));
        }
        QTEST(f.checkout()->text(), "checkoutTitle");
        QTEST(f.checkout()->isEnabled(), "checkoutEnabled");
        QTEST(f.pack("light")->isEnabled(), "packsEnabled");
        QTEST(f.child(QStringLiteral("currencyChoice"))->isEnabled(), "packsEnabled");
        QTEST(f.refresh()->isVisible(), "refreshShown");
        QFETCH(QString, name);
        f.view->resize(460, f.view->layout()->totalHeightForWidth(460));
        saveScreenshot(f.view.get(), QStringLiteral("credit-purchase-") + name);
    }

    void packsAndCurrency()
    {
        ViewFixture f(true, QStringLiteral("FR"));
        // The region's euros until a currency is chosen; nothing is stored before.
        QVERIFY(f.currency("EUR")->isChecked());
        QVERIFY(!f.currency("USD")->isChecked());
        QCOMPARE(f.pack("regular")->accessibleName(), QStringLiteral("Regular Pack, 10 €, 10 + 2 free credits"));
        QVERIFY(!f.defaults.contains(QString(Preferences::paymentCurrency.key)));
        QCOMPARE(f.pack("extra")->accessibleDescription(), QStringLiteral("Selected"));
        QCOMPARE(f.pack("light")->accessibleDescription(), QStringLiteral("Not selected"));

        QTest::mouseClick(f.currency("USD"), Qt::LeftButton);
        QCOMPARE(f.defaults.string(QString(Preferences::paymentCurrency.key)), QStringLiteral("USD"));
        QCOMPARE(f.pack("regular")->accessibleName(), QStringLiteral("Regular Pack, $10, 10 + 2 free credits"));

        QTest::mouseClick(f.pack("light"), Qt::LeftButton);
        QCOMPARE(f.presentation.selectedPack(), QorvelCreditPack::light);
        QVERIFY(f.pack("light")->isChecked());
        QCOMPARE(f.pack("light")->accessibleDescription(), QStringLiteral("Selected"));
        QCOMPARE(f.pack("extra")->accessibleDescription(), QStringLiteral("Not selected"));
        QCOMPARE(f.payment->state(), QorvelPurchaseState::idle());

        // A stored currency of another kind reads as dollars and stays until a button is pressed.
        f.defaults.setString(QString(Preferences::paymentCurrency.key), QStringLiteral("GBP"));
        QVERIFY(f.currency("USD")->isChecked());
        QCOMPARE(f.defaults.string(QString(Preferences::paymentCurrency.key)), QStringLiteral("GBP"));
        QTest::mouseClick(f.currency("EUR"), Qt::LeftButton);
        QCOMPARE(f.defaults.string(QString(Preferences::paymentCurrency.key)), QStringLiteral("EUR"));
        // Pressing the chosen currency or pack again keeps it chosen.
        QTest::mouseClick(f.currency("EUR"), Qt::LeftButton);
        QVERIFY(f.currency("EUR")->isChecked());
        QTest::mouseClick(f.pack("light"), Qt::LeftButton);
        QVERIFY(f.pack("light")->isChecked());
        saveScreenshot(f.view.get(), QStringLiteral("credit-purchase-euros-light-selected"));
    }

    void signedOutOnlyTheCheckoutIsOff()
    {
        ViewFixture f(false);
        QVERIFY(!f.checkout()->isEnabled());
        QVERIFY(f.pack("regular")->isEnabled());
        QVERIFY(f.currency("EUR")->isEnabled());
        // A narrow card: the credit lines shrink rather than run out of their cards.
        f.view->resize(330, f.view->layout()->totalHeightForWidth(330));
        saveScreenshot(f.view.get(), QStringLiteral("credit-purchase-narrow-signed-out"));
        QTest::mouseClick(f.child<QAbstractButton>(QStringLiteral("hideCreditPacksButton")), Qt::LeftButton);
        QCOMPARE(f.closes, 1);
        QCOMPARE(f.child<QAbstractButton>(QStringLiteral("hideCreditPacksButton"))->accessibleName(),
                 QStringLiteral("Hide credit packs"));
    }

    void checkoutButtonBuysTheChosenPack()
    {
        ViewFixture f;
        QTest::mouseClick(f.checkout(), Qt::LeftButton);
        drainEvents();
        // This build has no checkout endpoint: the service says so.
        QCOMPARE(f.payment->state(), QorvelPurchaseState::failed(QStringLiteral("Secure checkout is unavailable. Try again shortly.")));
        QCOMPARE(f.statusText(), QStringLiteral("Secure checkout is unavailable. Try again shortly."));
    }

    // Another user signs in while the card is shown: the previous user's state goes at once.
    void userChangeResetsThePurchase()
    {
        ViewFixture f;
        f.payment->setState(QorvelPurchaseState::awaitingPayment(QorvelCreditPack::light));
        QorvelAuthResponse response;
        response.accessToken = QStringLiteral("access-2");
        response.refreshToken = QStringLiteral("refresh-2");
        response.expiresIn = 3600;
        response.user = QorvelAuthUser{QStringLiteral("user-2"), QStringLiteral("grace@example.com"), std::nullopt};
        QCOMPARE(f.account.auth->save(response, false), QorvelAuthService::SaveOutcome::saved);
        QCOMPARE(f.payment->state(), QorvelPurchaseState::idle());
        QVERIFY(f.checkout()->isEnabled());
        QVERIFY(!f.statusRow()->isVisible());
    }
};

QTEST_MAIN(TestCreditPurchaseView)
#include "tst_credit_purchase_view.moc"
