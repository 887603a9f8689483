#include "checkout/CheckoutProtocol.h"

#include "model/DecodingError.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace qorvel {

const char *PaymentError::what() const noexcept
{
    switch (m_kind) {
    case Kind::checkoutRejected: return "the checkout endpoint rejected the request";
    case Kind::sessionChanged: return "the signed-in session changed during checkout";
    case Kind::invalidCheckoutURL: return "the checkout link was refused";
    case Kind::browserUnavailable: return "the browser did not open the checkout page";
    case Kind::invalidResponse: return "the checkout reply was invalid";
    case Kind::trackingUnavailable: return "the order could not be stored";
    }
    return "payment error";
}

namespace CheckoutProtocol {

namespace {

QString lowerUuid(const QUuid &uuid) { return uuid.toString(QUuid::WithoutBraces).toLower(); }

QByteArray compact(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

QJsonObject objectBody(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw DecodingError();
    return document.object();
}

QString requiredString(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        throw DecodingError();
    return value.toString();
}

void requireOk(const HttpResponse &response)
{
    // A transport hands back only HTTP answers; anything else would have no status at all.
    if (response.status <= 0)
        throw PaymentError::checkoutRejected(-1);
    if (response.status != 200)
        throw PaymentError::checkoutRejected(response.status);
}

} // namespace

HttpRequest creationRequest(const QUrl &endpoint, const QString &bearer, QorvelCreditPack pack,
                            QorvelPaymentCurrency currency, const QUuid &requestId)
{
    HttpRequest request;
    request.method = "POST";
    request.url = endpoint;
    request.headers = {{"Content-Type", "application/json"}, {"Authorization", bearer.toUtf8()}};
    request.body = compact({{QStringLiteral("pack"), CreditPacks::id(pack)},
                            {QStringLiteral("currency"), PaymentCurrencies::id(currency)},
                            {QStringLiteral("requestId"), lowerUuid(requestId)}});
    request.timeoutSeconds = creationTimeoutSeconds;
    return request;
}

HttpRequest statusRequest(const QUrl &endpoint, const QString &authorization, const QUuid &orderID)
{
    HttpRequest request;
    request.method = "POST";
    request.url = endpoint;
    request.headers = {{"Authorization", authorization.toUtf8()}, {"Content-Type", "application/json"}};
    request.body = compact({{QStringLiteral("action"), QStringLiteral("status")},
                            {QStringLiteral("orderId"), lowerUuid(orderID)}});
    request.timeoutSeconds = statusTimeoutSeconds;
    return request;
}

bool isAcceptedCheckoutPage(const QString &text, const QString &hostedCheckoutHost)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return false;
    // QUrl lower-cases what it parses; the scheme and host must be exactly these as written.
    if (!text.startsWith(QStringLiteral("https://")) || url.scheme() != QStringLiteral("https"))
        return false;
    const QString writtenHost = text.mid(8).section(QRegularExpression(QStringLiteral("[:/?#]")), 0, 0);
    return !hostedCheckoutHost.isEmpty() && url.host() == hostedCheckoutHost && writtenHost == hostedCheckoutHost;
}

CheckoutCreation validateCreation(const HttpResponse &response, const QString &userID, const QString &hostedCheckoutHost)
{
    requireOk(response);
    const QJsonObject object = objectBody(response.body);
    const QString checkoutUrl = requiredString(object, "checkoutUrl");
    const QString orderId = requiredString(object, "orderId");
    if (!object.value(QStringLiteral("reused")).isBool())
        throw DecodingError();
    const auto order = parseStrictUuid(orderId);
    if (!order)
        throw PaymentError(PaymentError::Kind::invalidResponse);
    const auto owner = parseStrictUuid(userID);
    if (!owner)
        throw PaymentError(PaymentError::Kind::invalidResponse);
    if (!isAcceptedCheckoutPage(checkoutUrl, hostedCheckoutHost))
        throw PaymentError(PaymentError::Kind::invalidCheckoutURL);
    return {*order, *owner, QUrl(checkoutUrl, QUrl::StrictMode)};
}

PaymentOrderStatusResponse decodeStatus(const HttpResponse &response)
{
    requireOk(response);
    const QJsonObject object = objectBody(response.body);
    const auto order = parseStrictUuid(requiredString(object, "orderId"));
    const auto pack = CreditPacks::fromId(requiredString(object, "pack"));
    const auto status = PaymentOrderStatuses::fromId(requiredString(object, "status"));
    const QJsonValue granted = object.value(QStringLiteral("grantedCredits"));
    const QString updatedAt = requiredString(object, "updatedAt");
    if (!order || !pack || !status || !granted.isDouble())
        throw DecodingError();
    return {*order, *pack, *status, granted.toDouble(), updatedAt};
}

} // namespace CheckoutProtocol

} // namespace qorvel
