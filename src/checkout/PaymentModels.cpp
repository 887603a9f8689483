#include "checkout/PaymentModels.h"

#include <QRegularExpression>
#include <QSet>

namespace qorvel {

namespace CreditPacks {

QList<QorvelCreditPack> all() { return {QorvelCreditPack::light, QorvelCreditPack::regular, QorvelCreditPack::extra}; }

QString id(QorvelCreditPack pack)
{
    switch (pack) {
    case QorvelCreditPack::light: return QStringLiteral("light");
    case QorvelCreditPack::regular: return QStringLiteral("regular");
    case QorvelCreditPack::extra: return QStringLiteral("extra");
    }
    return {};
}

std::optional<QorvelCreditPack> fromId(const QString &text)
{
    for (QorvelCreditPack pack : all())
        if (id(pack) == text)
            return pack;
    return std::nullopt;
}

QString title(QorvelCreditPack pack)
{
    switch (pack) {
    case QorvelCreditPack::light: return QStringLiteral("Light Pack");
    case QorvelCreditPack::regular: return QStringLiteral("Regular Pack");
    case QorvelCreditPack::extra: return QStringLiteral("Extra Pack");
    }
    return {};
}

int price(QorvelCreditPack pack) { return baseCredits(pack); }

int baseCredits(QorvelCreditPack pack)
{
    switch (pack) {
    case QorvelCreditPack::light: return 5;
    case QorvelCreditPack::regular: return 10;
    case QorvelCreditPack::extra: return 20;
    }
    return 0;
}

int bonusCredits(QorvelCreditPack pack)
{
    switch (pack) {
    case QorvelCreditPack::light: return 0;
    case QorvelCreditPack::regular: return 2;
    case QorvelCreditPack::extra: return 5;
    }
    return 0;
}

QString creditSummary(QorvelCreditPack pack)
{
    if (bonusCredits(pack) > 0)
        return QStringLiteral("%1 + %2 free credits").arg(baseCredits(pack)).arg(bonusCredits(pack));
    return QStringLiteral("%1 credits").arg(baseCredits(pack));
}

} // namespace CreditPacks

namespace PaymentCurrencies {

QList<QorvelPaymentCurrency> all() { return {QorvelPaymentCurrency::usd, QorvelPaymentCurrency::eur}; }

QString id(QorvelPaymentCurrency currency)
{
    return currency == QorvelPaymentCurrency::eur ? QStringLiteral("EUR") : QStringLiteral("USD");
}

std::optional<QorvelPaymentCurrency> fromId(const QString &text)
{
    for (QorvelPaymentCurrency currency : all())
        if (id(currency) == text)
            return currency;
    return std::nullopt;
}

QString symbol(QorvelPaymentCurrency currency)
{
    return currency == QorvelPaymentCurrency::eur ? QStringLiteral("€") : QStringLiteral("$");
}

QString priceLabel(QorvelPaymentCurrency currency, int amount)
{
    const QString digits = QString::number(amount);
    return currency == QorvelPaymentCurrency::eur ? digits + QStringLiteral(" €") : QStringLiteral("$") + digits;
}

QorvelPaymentCurrency regionalDefault(const std::optional<QString> &region)
{
    // Built once; a function-local static is initialised safely from any thread.
    static const QSet<QString> euroRegions = {
        QStringLiteral("AD"), QStringLiteral("AT"), QStringLiteral("BE"), QStringLiteral("BG"), QStringLiteral("BL"),
        QStringLiteral("CY"), QStringLiteral("DE"), QStringLiteral("EE"), QStringLiteral("ES"), QStringLiteral("FI"),
        QStringLiteral("FR"), QStringLiteral("GF"), QStringLiteral("GP"), QStringLiteral("GR"), QStringLiteral("HR"),
        QStringLiteral("IE"), QStringLiteral("IT"), QStringLiteral("LT"), QStringLiteral("LU"), QStringLiteral("LV"),
        QStringLiteral("MC"), QStringLiteral("ME"), QStringLiteral("MF"), QStringLiteral("MQ"), QStringLiteral("MT"),
        QStringLiteral("NL"), QStringLiteral("PM"), QStringLiteral("PT"), QStringLiteral("RE"), QStringLiteral("SI"),
        QStringLiteral("SK"), QStringLiteral("SM"), QStringLiteral("VA"), QStringLiteral("XK"), QStringLiteral("YT"),
    };
    if (!region)
        return QorvelPaymentCurrency::usd;
    return euroRegions.contains(region->toUpper()) ? QorvelPaymentCurrency::eur : QorvelPaymentCurrency::usd;
}

} // namespace PaymentCurrencies

std::optional<QorvelCreditPack> QorvelPurchaseState::pack() const
{
    if (m_kind == Kind::failed || m_kind == Kind::idle)
        return std::nullopt;
    return m_pack;
}

bool QorvelPurchaseState::canRefreshPayment() const
{
    switch (m_kind) {
    case Kind::completed:
    case Kind::pending:
    case Kind::partiallyRefunded:
    case Kind::refunded:
    case Kind::underReview:
        return true;
    default:
        return false;
    }
}

namespace PaymentOrderStatuses {

namespace {
struct Entry {
    PaymentOrderStatus status;
    const char *id;
};
constexpr Entry entries[] = {
    {PaymentOrderStatus::pending, "pending"},
    {PaymentOrderStatus::checkoutCreated, "checkout_created"},
    {PaymentOrderStatus::paid, "paid"},
    {PaymentOrderStatus::paymentFailed, "payment_failed"},
    {PaymentOrderStatus::expired, "expired"},
    {PaymentOrderStatus::partiallyRefunded, "partially_refunded"},
    {PaymentOrderStatus::refunded, "refunded"},
    {PaymentOrderStatus::disputed, "disputed"},
    {PaymentOrderStatus::chargeback, "chargeback"},
    {PaymentOrderStatus::manualReview, "manual_review"},
};
} // namespace

QString id(PaymentOrderStatus status)
{
    for (const Entry &entry : entries)
        if (entry.status == status)
            return QString::fromLatin1(entry.id);
    return {};
}

std::optional<PaymentOrderStatus> fromId(const QString &text)
{
    for (const Entry &entry : entries)
        if (text == QLatin1String(entry.id))
            return entry.status;
    return std::nullopt;
}

} // namespace PaymentOrderStatuses

namespace PaymentTrackingPolicy {

Resolution resolution(PaymentOrderStatus status)
{
    switch (status) {
    case PaymentOrderStatus::pending:
    case PaymentOrderStatus::checkoutCreated:
        return Resolution::waiting;
    case PaymentOrderStatus::paid: return Resolution::paid;
    case PaymentOrderStatus::paymentFailed: return Resolution::paymentFailed;
    case PaymentOrderStatus::expired: return Resolution::expired;
    case PaymentOrderStatus::partiallyRefunded: return Resolution::partiallyRefunded;
    case PaymentOrderStatus::refunded: return Resolution::refunded;
    case PaymentOrderStatus::disputed:
    case PaymentOrderStatus::chargeback:
    case PaymentOrderStatus::manualReview:
        return Resolution::underReview;
    }
    return Resolution::waiting;
}

bool isOwnedByCurrentSession(const QUuid &trackedUserID, const std::optional<QString> &currentUserID,
                             const QString &expectedSessionID, const std::optional<QString> &currentSessionID)
{
    if (!currentUserID || !currentSessionID)
        return false;
    const auto current = parseStrictUuid(*currentUserID);
    return current && *current == trackedUserID && *currentSessionID == expectedSessionID;
}

bool shouldDiscardTracking(int httpStatus) { return httpStatus == 404; }
bool shouldInvalidateSession(int httpStatus) { return httpStatus == 401; }

} // namespace PaymentTrackingPolicy

namespace CheckoutFailureRetentionPolicy {

bool shouldClearRequestIdentity(std::optional<int> statusCode, bool sessionWasInvalidated)
{
    return (statusCode == 401 && sessionWasInvalidated) || statusCode == 409;
}

} // namespace CheckoutFailureRetentionPolicy

std::optional<QUuid> parseStrictUuid(const QString &text)
{
    static const QRegularExpression form(
        QStringLiteral("\\A[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    const QUuid uuid = QUuid::fromString(text);
    if (uuid.isNull() && text != QStringLiteral("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return uuid;
}

} // namespace qorvel
