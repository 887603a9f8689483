#include "checkout/QorvelPaymentService.h"

#include "accounts/QorvelAuthService.h"
#include "cloud/QorvelCloudService.h"
#include "core/Logging.h"
#include "core/Sleeper.h"
#include "model/DecodingError.h"
#include "model/EncodingError.h"
#include "model/NetworkError.h"
#include "model/UserFacingErrorCatalog.h"
#include "platform/UrlOpener.h"

namespace qorvel {

namespace {

const QLoggingCategory &paymentLog() { return logCategory("Payment"); }

QString describe(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        return QString::fromLatin1(error.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

std::optional<int> rejectedStatus(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const PaymentError &error) {
        if (error.kind() == PaymentError::Kind::checkoutRejected)
            return error.status();
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace

QorvelPaymentService::QorvelPaymentService(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies)), m_trackingStore(*m_deps.defaults)
{
}

QorvelPaymentService::~QorvelPaymentService()
{
    m_lifetime.cancel();
    if (m_paymentMonitor)
        m_paymentMonitor->cancel();
}

QString QorvelPaymentService::paymentNotFoundMessage()
{
    return UserFacingErrorCatalog::payment(UserFacingErrorCatalog::PaymentFailure::paymentNotFound);
}

void QorvelPaymentService::setState(QorvelPurchaseState state)
{
    if (m_state == state)
        return;
    m_state = std::move(state);
    m_statusUnchecked = false;
    Q_EMIT stateChanged();
}

void QorvelPaymentService::record(QorvelDiagnosticEvent event) const
{
    if (m_deps.record)
        m_deps.record(event);
}

QorvelPaymentService::SessionIdentity QorvelPaymentService::currentIdentity(const QorvelAuthService &authService) const
{
    const auto &session = authService.session();
    if (!session)
        return {};
    SessionIdentity identity;
    identity.userID = session->userId;
    if (m_deps.sessionID)
        identity.sessionID = m_deps.sessionID(session->accessToken);
    return identity;
}

std::optional<QUrl> QorvelPaymentService::checkoutURL() const
{
    // The bearer travels only over TLS: an endpoint of another scheme counts as no checkout.
    const std::optional<QUrl> url = m_deps.checkoutURL ? m_deps.checkoutURL() : std::nullopt;
    if (!url || url->scheme() != QStringLiteral("https") || url->host().isEmpty())
        return std::nullopt;
    return url;
}

bool QorvelPaymentService::isCurrentCheckout(const QUuid &generation, const QorvelAuthService &authService) const
{
    const SessionIdentity identity = currentIdentity(authService);
    return m_checkoutOwnership.belongsToCurrentSession(generation, identity.userID, identity.sessionID);
}

bool QorvelPaymentService::isTracking(QorvelCreditPack pack) const
{
    return (m_state.kind() == QorvelPurchaseState::Kind::awaitingPayment
            || m_state.kind() == QorvelPurchaseState::Kind::pending)
           && m_state.pack() == pack;
}

void QorvelPaymentService::dropRequestIDs(QorvelCreditPack pack)
{
    for (QorvelPaymentCurrency currency : PaymentCurrencies::all())
        m_requestIDs.erase({pack, currency});
}

QCoro::Task<void> QorvelPaymentService::prepare(QorvelAuthService &authService, QorvelCloudService &cloudService)
{
    if (m_state.kind() == QorvelPurchaseState::Kind::failed)
        setState(QorvelPurchaseState::idle());
    co_await resumeTrackedOrder(authService, cloudService);
}

void QorvelPaymentService::reset()
{
    m_purchaseAttemptGeneration.invalidate();
    if (m_paymentMonitor)
        m_paymentMonitor->cancel();
    m_paymentMonitor.reset();
    m_checkoutOwnership.clear();
    m_requestIDs.clear();
    setState(QorvelPurchaseState::idle());
}

void QorvelPaymentService::forgetTrackedOrder()
{
    reset();
    m_trackingStore.clear();
}

void QorvelPaymentService::abandonBeforeSending(const QUuid &generation, const QorvelAuthService &authService)
{
    if (m_checkoutOwnership.generation != generation)
        return;
    record(QorvelDiagnosticEvent::checkoutFailed);
    m_checkoutOwnership.clear();
    if (!authService.isSignedIn())
        setState(QorvelPurchaseState::failed(UserFacingErrorCatalog::checkout(UserFacingErrorCatalog::CheckoutFailure::http(401))));
    else
        setState(QorvelPurchaseState::idle());
}

QCoro::Task<void> QorvelPaymentService::purchase(QorvelCreditPack pack, QorvelPaymentCurrency currency,
                                                 QorvelAuthService &authServiceRef, QorvelCloudService &cloudServiceRef)
{
    using CheckoutFailure = UserFacingErrorCatalog::CheckoutFailure;
    if (m_state.isCreatingCheckout())
        co_return;
    if (!checkoutURL()) {
        record(QorvelDiagnosticEvent::checkoutFailed);
        setState(QorvelPurchaseState::failed(UserFacingErrorCatalog::checkout(CheckoutFailure::unavailable())));
        co_return;
    }
    QPointer<QorvelPaymentService> self(this);
    QPointer<QorvelAuthService> authService(&authServiceRef);
    QPointer<QorvelCloudService> cloudService(&cloudServiceRef);

    const QUuid attempt = m_purchaseAttemptGeneration.begin();
    setState(QorvelPurchaseState::creatingCheckout(pack));

    const std::optional<QString> firstBearer = co_await authServiceRef.authorizationBearer();
    if (!self)
        co_return;
    if (!firstBearer || !authService) {
        if (m_purchaseAttemptGeneration.finish(attempt)) {
            record(QorvelDiagnosticEvent::checkoutFailed);
            setState(QorvelPurchaseState::failed(
                UserFacingErrorCatalog::checkout(CheckoutFailure::authenticationRequired())));
        }
        co_return;
    }
    if (!m_purchaseAttemptGeneration.isCurrent(attempt))
        co_return; // reset() ran meanwhile; whoever superseded this attempt owns the state

    const SessionIdentity identity = currentIdentity(*authService);
    if (!identity.userID || !identity.sessionID) {
        m_purchaseAttemptGeneration.finish(attempt);
        record(QorvelDiagnosticEvent::checkoutFailed);
        setState(QorvelPurchaseState::failed(UserFacingErrorCatalog::checkout(CheckoutFailure::authenticationRequired())));
        co_return;
    }
    const bool sameSession = m_checkoutOwnership.belongsToSession(identity.userID, identity.sessionID);
    if (m_paymentMonitor)
        m_paymentMonitor->cancel();
    m_paymentMonitor.reset();
    if (!sameSession)
        m_requestIDs.clear();
    const QUuid generation = m_checkoutOwnership.begin(*firstBearer, *identity.userID, *identity.sessionID);
    m_purchaseAttemptGeneration.finish(attempt);
    record(QorvelDiagnosticEvent::checkoutStarted);

    if (!isCurrentCheckout(generation, *authService)) {
        abandonBeforeSending(generation, *authService);
        co_return;
    }
    const std::optional<QString> secondBearer = co_await authService->authorizationBearer();
    if (!self)
        co_return;
    if (!authService || !cloudService) {
        if (m_checkoutOwnership.generation == generation) {
            m_checkoutOwnership.clear();
            setState(QorvelPurchaseState::idle());
        }
        co_return;
    }
    if (!secondBearer || !isCurrentCheckout(generation, *authService)) {
        abandonBeforeSending(generation, *authService);
        co_return;
    }

    const RequestKey key{pack, currency};
    auto existing = m_requestIDs.find(key);
    const QUuid requestId = existing != m_requestIDs.end() ? existing->second : QUuid::createUuid();
    m_requestIDs[key] = requestId;

    std::exception_ptr failure;
    try {
        const std::optional<QUrl> endpoint = checkoutURL();
        if (!endpoint)
            throw PaymentError(PaymentError::Kind::invalidResponse);
        const HttpRequest request = CheckoutProtocol::creationRequest(*endpoint, *secondBearer, pack, currency, requestId);
        // The transport outlives this service while its request is out.
        const std::shared_ptr<HttpTransport> transport = m_deps.transport;
        const HttpResponse response = co_await transport->send(request, m_lifetime);
        if (!self)
            co_return;
        if (!authService || !isCurrentCheckout(generation, *authService))
            throw PaymentError(PaymentError::Kind::sessionChanged);
        const CheckoutCreation creation =
            CheckoutProtocol::validateCreation(response, *identity.userID, m_deps.hostedCheckoutHost);
        const TrackedPaymentOrder order{creation.orderID, creation.owner, pack, m_deps.clock->now()};
        if (!m_trackingStore.save(order))
            throw PaymentError(PaymentError::Kind::trackingUnavailable);
        if (!m_deps.opener->open(creation.checkoutPage))
            throw PaymentError(PaymentError::Kind::browserUnavailable);
        record(QorvelDiagnosticEvent::checkoutOpened);
        setState(QorvelPurchaseState::awaitingPayment(pack));
        monitorPayment(order, generation, *authService, *cloudService);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;

    if (!authService || !isCurrentCheckout(generation, *authService)) {
        if (m_checkoutOwnership.generation == generation) {
            m_checkoutOwnership.clear();
            setState(QorvelPurchaseState::idle());
        }
        co_return;
    }
    if (const std::optional<int> status = rejectedStatus(failure)) {
        const bool invalidated = *status == 401 && cloudService && cloudService->invalidateAccountIfUnauthorized(*secondBearer);
        if (CheckoutFailureRetentionPolicy::shouldClearRequestIdentity(status, invalidated)) {
            dropRequestIDs(pack);
            m_checkoutOwnership.clear();
        }
    }
    record(QorvelDiagnosticEvent::checkoutFailed);
    setState(QorvelPurchaseState::failed(userFacingMessage(failure)));
    qCCritical(paymentLog(), "Unable to start checkout: %s", qUtf8Printable(describe(failure)));
}

QString QorvelPaymentService::userFacingMessage(const std::exception_ptr &failure)
{
    using CheckoutFailure = UserFacingErrorCatalog::CheckoutFailure;
    CheckoutFailure kind = CheckoutFailure::unexpected();
    try {
        std::rethrow_exception(failure);
    } catch (const PaymentError &error) {
        switch (error.kind()) {
        case PaymentError::Kind::checkoutRejected: kind = CheckoutFailure::http(error.status()); break;
        case PaymentError::Kind::sessionChanged: kind = CheckoutFailure::authenticationRequired(); break;
        case PaymentError::Kind::invalidCheckoutURL:
        case PaymentError::Kind::invalidResponse:
        case PaymentError::Kind::trackingUnavailable: kind = CheckoutFailure::invalidResponse(); break;
        case PaymentError::Kind::browserUnavailable: kind = CheckoutFailure::browserUnavailable(); break;
        }
    } catch (const NetworkError &error) {
        kind = CheckoutFailure::network(error.code(), error.endpoint());
    } catch (const DecodingError &) {
        kind = CheckoutFailure::invalidResponse();
    } catch (const EncodingError &) {
        kind = CheckoutFailure::invalidResponse();
    } catch (...) {
    }
    return UserFacingErrorCatalog::checkout(kind);
}

QCoro::Task<PaymentOrderStatusResponse> QorvelPaymentService::paymentStatus(QUuid orderID, QString authorization)
{
    const std::optional<QUrl> endpoint = checkoutURL();
    if (!endpoint)
        throw PaymentError(PaymentError::Kind::invalidResponse);
    const std::shared_ptr<HttpTransport> transport = m_deps.transport;
    const HttpResponse response =
        co_await transport->send(CheckoutProtocol::statusRequest(*endpoint, authorization, orderID), m_lifetime);
    co_return CheckoutProtocol::decodeStatus(response);
}

QCoro::Task<void> QorvelPaymentService::refreshPayment(QorvelAuthService &authService, QorvelCloudService &cloudService)
{
    co_await resumeTrackedOrder(authService, cloudService);
}

QCoro::Task<void> QorvelPaymentService::resumeTrackedOrder(QorvelAuthService &authService, QorvelCloudService &cloudService)
{
    const std::optional<TrackedPaymentOrder> order = m_trackingStore.load();
    const SessionIdentity identity = currentIdentity(authService);
    if (!order || !identity.userID
        || order->userID.toString(QUuid::WithoutBraces).toLower() != identity.userID->toLower()
        || !identity.sessionID
        || !PaymentTrackingPolicy::isOwnedByCurrentSession(order->userID, identity.userID, *identity.sessionID,
                                                           identity.sessionID)) {
        // A creation under way keeps its state: going idle would offer the buy button again.
        if (!m_state.isCreatingCheckout())
            setState(QorvelPurchaseState::idle());
        co_return;
    }
    // Showing the order as pending during a creation would re-enable the buy button and allow a
    // second creation; that creation replaces the order anyway, so this refresh is skipped.
    if (m_state.isCreatingCheckout())
        co_return;
    QPointer<QorvelPaymentService> self(this);
    const QorvelPurchaseState known = m_state;
    setState(QorvelPurchaseState::pending(order->pack));
    if (m_statusUnchecked) {
        m_statusUnchecked = false; // asking again
        Q_EMIT stateChanged();
    }
    const Poll poll = co_await refreshTrackedOrder(*order, authService, cloudService);
    if (!self || poll != Poll::unanswered || m_state != QorvelPurchaseState::pending(order->pack))
        co_return;
    // Pending was only shown while asking. With no answer, an outcome learned earlier stands (a paid
    // order stays paid), and the card says that the status could not be checked.
    if (known.canRefreshPayment() && known.pack() == order->pack)
        setState(known);
    m_statusUnchecked = true;
    Q_EMIT stateChanged();
}

void QorvelPaymentService::monitorPayment(const TrackedPaymentOrder &order, const QUuid &checkoutGeneration,
                                          QorvelAuthService &authService, QorvelCloudService &cloudService)
{
    if (m_paymentMonitor)
        m_paymentMonitor->cancel();
    CancelToken token;
    m_paymentMonitor = token;
    runMonitor(QPointer<QorvelPaymentService>(this), order, checkoutGeneration, QPointer<QorvelAuthService>(&authService),
               QPointer<QorvelCloudService>(&cloudService), token);
}

QCoro::Task<void> QorvelPaymentService::runMonitor(QPointer<QorvelPaymentService> self, TrackedPaymentOrder order,
                                                   QUuid generation, QPointer<QorvelAuthService> authService,
                                                   QPointer<QorvelCloudService> cloudService, CancelToken token)
{
    if (!self || !cloudService || !authService)
        co_return;
    Sleeper *sleeper = self->m_deps.sleeper;
    int polls = 0;
    bool ranOut = co_await sleeper->sleepUnlessCancelled(2, token);
    while (true) {
        if (!ranOut || !self || !cloudService || !authService)
            co_return;
        if (!self->isTracking(order.pack))
            co_return;
        if (self->m_checkoutOwnership.generation != generation)
            co_return;
        if (!self->isCurrentCheckout(generation, *authService)) {
            self->reset();
            co_return;
        }
        const Poll poll = co_await self->refreshTrackedOrder(order, *authService, *cloudService);
        if (poll == Poll::finished || !self)
            co_return;
        if (polls == maximumPolls - 1) {
            if (self->isTracking(order.pack))
                self->setState(QorvelPurchaseState::pending(order.pack));
            co_return;
        }
        ranOut = co_await sleeper->sleepUnlessCancelled(polls <= 6 ? 2 : 5, token);
        ++polls;
    }
}

bool QorvelPaymentService::isStillOwned(const QPointer<QorvelPaymentService> &self,
                                        const QPointer<QorvelAuthService> &authService,
                                        const QPointer<QorvelCloudService> &cloudService,
                                        const TrackedPaymentOrder &order, const QString &expectedSession)
{
    if (!self || !authService || !cloudService)
        return false;
    const SessionIdentity identity = self->currentIdentity(*authService);
    return PaymentTrackingPolicy::isOwnedByCurrentSession(order.userID, identity.userID, expectedSession,
                                                          identity.sessionID);
}

QCoro::Task<QorvelPaymentService::Poll> QorvelPaymentService::refreshTrackedOrder(TrackedPaymentOrder order,
                                                                                  QorvelAuthService &authServiceRef,
                                                                                  QorvelCloudService &cloudServiceRef)
{
    QPointer<QorvelPaymentService> self(this);
    QPointer<QorvelAuthService> authService(&authServiceRef);
    QPointer<QorvelCloudService> cloudService(&cloudServiceRef);
    const std::optional<QString> expectedSession = currentIdentity(authServiceRef).sessionID;
    if (!expectedSession || !isStillOwned(self, authService, cloudService, order, *expectedSession)) {
        setState(QorvelPurchaseState::idle());
        co_return Poll::finished;
    }
    const std::optional<QString> bearer = co_await authServiceRef.authorizationBearer();
    if (!self)
        co_return Poll::finished;
    if (!bearer)
        co_return Poll::unanswered;
    if (!isStillOwned(self, authService, cloudService, order, *expectedSession)) {
        setState(QorvelPurchaseState::idle());
        co_return Poll::finished;
    }

    std::exception_ptr failure;
    try {
        const PaymentOrderStatusResponse reply = co_await paymentStatus(order.orderID, *bearer);
        if (!self)
            co_return Poll::finished;
        if (!isStillOwned(self, authService, cloudService, order, *expectedSession)) {
            setState(QorvelPurchaseState::idle());
            co_return Poll::finished;
        }
        if (reply.orderId != order.orderID || reply.pack != order.pack)
            co_return Poll::unanswered;
        const bool final = co_await apply(reply.status, reply.pack, *authService, *cloudService);
        co_return final ? Poll::finished : Poll::waiting;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return Poll::finished;
    if (!isStillOwned(self, authService, cloudService, order, *expectedSession)) {
        setState(QorvelPurchaseState::idle());
        co_return Poll::finished;
    }
    const std::optional<int> status = rejectedStatus(failure);
    if (status && PaymentTrackingPolicy::shouldInvalidateSession(*status)) {
        if (cloudService->invalidateAccountIfUnauthorized(*bearer)) {
            setState(QorvelPurchaseState::idle());
            co_return Poll::finished;
        }
    } else if (status && PaymentTrackingPolicy::shouldDiscardTracking(*status)) {
        m_trackingStore.clear(order.orderID);
        setState(QorvelPurchaseState::failed(paymentNotFoundMessage()));
        co_return Poll::finished;
    }
    qCCritical(paymentLog(), "Unable to refresh payment status: %s", qUtf8Printable(describe(failure)));
    co_return Poll::unanswered;
}

QCoro::Task<bool> QorvelPaymentService::apply(PaymentOrderStatus status, QorvelCreditPack pack,
                                              QorvelAuthService &, QorvelCloudService &cloudServiceRef)
{
    using Resolution = PaymentTrackingPolicy::Resolution;
    using PaymentFailure = UserFacingErrorCatalog::PaymentFailure;
    QPointer<QorvelPaymentService> self(this);
    const Resolution resolution = PaymentTrackingPolicy::resolution(status);
    switch (resolution) {
    case Resolution::waiting:
        if (!m_state.isAwaitingPayment())
            setState(QorvelPurchaseState::pending(pack));
        co_return false;
    case Resolution::paymentFailed:
        setState(QorvelPurchaseState::failed(UserFacingErrorCatalog::payment(PaymentFailure::paymentFailed)));
        co_return true;
    case Resolution::expired:
        setState(QorvelPurchaseState::failed(UserFacingErrorCatalog::payment(PaymentFailure::checkoutExpired)));
        co_return true;
    default:
        break;
    }
    co_await cloudServiceRef.refreshAccount();
    if (!self)
        co_return true;
    switch (resolution) {
    case Resolution::paid:
        dropRequestIDs(pack);
        m_checkoutOwnership.clear();
        record(QorvelDiagnosticEvent::checkoutCompleted);
        setState(QorvelPurchaseState::completed(pack));
        break;
    case Resolution::partiallyRefunded: setState(QorvelPurchaseState::partiallyRefunded(pack)); break;
    case Resolution::refunded: setState(QorvelPurchaseState::refunded(pack)); break;
    default: setState(QorvelPurchaseState::underReview(pack)); break;
    }
    co_return true;
}

} // namespace qorvel
