#pragma once

#include "checkout/CheckoutProtocol.h"
#include "checkout/PaymentModels.h"
#include "checkout/TrackedPaymentOrder.h"
#include "accounts/LatestRequestGeneration.h"
#include "core/CancelToken.h"
#include "foundation/HttpTransport.h"
#include "foundation/QorvelDiagnosticEvent.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace qorvel {

class QorvelAuthService;
class QorvelCloudService;
class Sleeper;
class UrlOpener;
class UserDefaults;
class WallClock;

// Sells credit packs: creates a checkout on the service, opens its page in the browser, keeps the order
// across restarts and polls it until it has an outcome. Every outcome is a value of `state`. Each
// checkout belongs to one signed-in user and sign-in session; an order of another owner is never
// polled. Main thread only.
class QorvelPaymentService : public QObject {
    Q_OBJECT

public:
    struct Dependencies {
        std::shared_ptr<HttpTransport> transport;
        Sleeper *sleeper = nullptr;
        const WallClock *clock = nullptr;
        UrlOpener *opener = nullptr;
        UserDefaults *defaults = nullptr;
        // Read before every request: none when the build has no checkout.
        std::function<std::optional<QUrl>()> checkoutURL;
        // The only host a checkout page may be on.
        QString hostedCheckoutHost;
        // The sign-in session an access token carries, under the running build's rules.
        std::function<std::optional<QString>(const QString &accessToken)> sessionID;
        std::function<void(QorvelDiagnosticEvent)> record;

        // The running build's: its own HTTPS transport, the browser, the standard preferences, the
        // bundle's checkout endpoint and the build's hosted-checkout host.
        static Dependencies live();
    };

    static constexpr int maximumPolls = 24;
    static QString paymentNotFoundMessage();

    explicit QorvelPaymentService(Dependencies dependencies, QObject *parent = nullptr);
    ~QorvelPaymentService() override;
    static QorvelPaymentService &shared();

    const QorvelPurchaseState &state() const { return m_state; }
    // The last refresh of the tracked order got no answer it could read (no connection, no checkout
    // endpoint, a malformed reply): `state` is then what was known before, not news. Cleared by every
    // change of `state`.
    bool isStatusUnchecked() const { return m_statusUnchecked; }

    // Leaves a failed state, then shows and refreshes the signed-in user's tracked order.
    QCoro::Task<void> prepare(QorvelAuthService &authService, QorvelCloudService &cloudService);
    // Never throws: every outcome is a state.
    QCoro::Task<void> purchase(QorvelCreditPack pack, QorvelPaymentCurrency currency, QorvelAuthService &authService,
                               QorvelCloudService &cloudService);
    // Forgets the attempt, the monitor, the ownership and the request identities; the stored order stays.
    void reset();
    // reset(), and the stored order goes too: its account signed out or was deleted.
    void forgetTrackedOrder();
    QCoro::Task<void> refreshPayment(QorvelAuthService &authService, QorvelCloudService &cloudService);
    // One status request. Throws PaymentError, DecodingError, NetworkError or CancellationError.
    QCoro::Task<PaymentOrderStatusResponse> paymentStatus(QUuid orderID, QString authorization);

    // The sentence shown for a failed creation.
    static QString userFacingMessage(const std::exception_ptr &failure);

Q_SIGNALS:
    void stateChanged();

protected:
    // Written by the service's own operations; views only read it.
    void setState(QorvelPurchaseState state);

private:
    struct SessionIdentity {
        std::optional<QString> userID;
        std::optional<QString> sessionID;
    };
    using RequestKey = std::pair<QorvelCreditPack, QorvelPaymentCurrency>;
    // How one poll of the tracked order ended.
    enum class Poll {
        finished,   // a final status, a lost owner or a vanished order: tracking ends
        waiting,    // the order is not paid yet
        unanswered, // nothing readable came back about the order
    };

    void record(QorvelDiagnosticEvent event) const;
    // The checkout endpoint when there is one that is https.
    std::optional<QUrl> checkoutURL() const;
    SessionIdentity currentIdentity(const QorvelAuthService &authService) const;
    bool isCurrentCheckout(const QUuid &generation, const QorvelAuthService &authService) const;
    bool isTracking(QorvelCreditPack pack) const;
    void dropRequestIDs(QorvelCreditPack pack);
    void abandonBeforeSending(const QUuid &generation, const QorvelAuthService &authService);
    QCoro::Task<void> resumeTrackedOrder(QorvelAuthService &authService, QorvelCloudService &cloudService);
    void monitorPayment(const TrackedPaymentOrder &order, const QUuid &checkoutGeneration,
                        QorvelAuthService &authService, QorvelCloudService &cloudService);
    static QCoro::Task<void> runMonitor(QPointer<QorvelPaymentService> self, TrackedPaymentOrder order,
                                        QUuid generation, QPointer<QorvelAuthService> authService,
                                        QPointer<QorvelCloudService> cloudService, CancelToken token);
    // The order still belongs to the signed-in user and the session a poll began under.
    static bool isStillOwned(const QPointer<QorvelPaymentService> &self, const QPointer<QorvelAuthService> &authService,
                             const QPointer<QorvelCloudService> &cloudService, const TrackedPaymentOrder &order,
                             const QString &expectedSession);
    QCoro::Task<Poll> refreshTrackedOrder(TrackedPaymentOrder order, QorvelAuthService &authService,
                                          QorvelCloudService &cloudService);
    QCoro::Task<bool> apply(PaymentOrderStatus status, QorvelCreditPack pack, QorvelAuthService &authService,
                            QorvelCloudService &cloudService);

    Dependencies m_deps;
    PaymentOrderTrackingStore m_trackingStore;
    QorvelPurchaseState m_state;
    bool m_statusUnchecked = false;
    std::map<RequestKey, QUuid> m_requestIDs;
    std::optional<CancelToken> m_paymentMonitor;
    CheckoutSessionOwnership m_checkoutOwnership;
    LatestRequestGeneration m_purchaseAttemptGeneration;
    // Ends every wait of this service's coroutines when it goes.
    CancelToken m_lifetime;
};

} // namespace qorvel
