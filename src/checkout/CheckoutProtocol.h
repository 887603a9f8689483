#pragma once

#include "checkout/PaymentModels.h"
#include "foundation/HttpTransport.h"

#include <QString>
#include <QUrl>
#include <QUuid>

#include <exception>

namespace qorvel {

// The payment service's own failures.
class PaymentError : public std::exception {
public:
    enum class Kind { checkoutRejected, sessionChanged, invalidCheckoutURL, browserUnavailable, invalidResponse,
                      trackingUnavailable };

    explicit PaymentError(Kind kind, int status = 0) : m_kind(kind), m_status(status) {}
    // A reply other than 200; -1 when it was not an HTTP reply at all.
    static PaymentError checkoutRejected(int status) { return PaymentError(Kind::checkoutRejected, status); }

    Kind kind() const { return m_kind; }
    int status() const { return m_status; }
    // Fixed texts: no URL, token or reply content ever reaches the log through them.
    const char *what() const noexcept override;

private:
    Kind m_kind;
    int m_status;
};

// A status reply of the checkout endpoint.
struct PaymentOrderStatusResponse {
    QUuid orderId;
    QorvelCreditPack pack = QorvelCreditPack::light;
    PaymentOrderStatus status = PaymentOrderStatus::pending;
    double grantedCredits = 0;
    QString updatedAt;

    bool operator==(const PaymentOrderStatusResponse &) const = default;
};

// What a validated creation reply yields.
struct CheckoutCreation {
    QUuid orderID;
    QUuid owner;
    QUrl checkoutPage;
};

// Requests and replies of the checkout endpoint.
namespace CheckoutProtocol {

constexpr double creationTimeoutSeconds = 15;
constexpr double statusTimeoutSeconds = 10;

HttpRequest creationRequest(const QUrl &endpoint, const QString &bearer, QorvelCreditPack pack,
                            QorvelPaymentCurrency currency, const QUuid &requestId);
HttpRequest statusRequest(const QUrl &endpoint, const QString &authorization, const QUuid &orderID);

// In order: the status (PaymentError::checkoutRejected), the body (DecodingError), the order id and the
// user id (invalidResponse), then the page: https on exactly `hostedCheckoutHost` (invalidCheckoutURL).
CheckoutCreation validateCreation(const HttpResponse &response, const QString &userID, const QString &hostedCheckoutHost);
// PaymentError::checkoutRejected for a status other than 200, DecodingError for a body that is not one.
PaymentOrderStatusResponse decodeStatus(const HttpResponse &response);
// The page is https on exactly that host; port, path, query and fragment are not examined.
bool isAcceptedCheckoutPage(const QString &text, const QString &hostedCheckoutHost);

} // namespace CheckoutProtocol

} // namespace qorvel
