#pragma once

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace qorvel {

// The three credit packs, in the order every list shows them.
enum class QorvelCreditPack { light, regular, extra };

namespace CreditPacks {
QList<QorvelCreditPack> all();
QString id(QorvelCreditPack pack);
std::optional<QorvelCreditPack> fromId(const QString &id);
QString title(QorvelCreditPack pack);
// Whole currency units; the same number in both currencies.
int price(QorvelCreditPack pack);
int baseCredits(QorvelCreditPack pack);
int bonusCredits(QorvelCreditPack pack);
// "10 + 2 free credits", or "5 credits" without a bonus.
QString creditSummary(QorvelCreditPack pack);
} // namespace CreditPacks

enum class QorvelPaymentCurrency { usd, eur };

namespace PaymentCurrencies {
QList<QorvelPaymentCurrency> all();
// "USD" or "EUR".
QString id(QorvelPaymentCurrency currency);
std::optional<QorvelPaymentCurrency> fromId(const QString &id);
QString symbol(QorvelPaymentCurrency currency);
// "$5" or "5 €".
QString priceLabel(QorvelPaymentCurrency currency, int amount);
// EUR for the euro regions (any letter case), USD for every other region and for none.
QorvelPaymentCurrency regionalDefault(const std::optional<QString> &region);
} // namespace PaymentCurrencies

// What the payment service is doing, as the purchase view shows it.
class QorvelPurchaseState {
public:
    enum class Kind { creatingCheckout, awaitingPayment, completed, pending, partiallyRefunded, refunded, underReview,
                      failed, idle };

    QorvelPurchaseState() = default;
    static QorvelPurchaseState creatingCheckout(QorvelCreditPack pack) { return {Kind::creatingCheckout, pack}; }
    static QorvelPurchaseState awaitingPayment(QorvelCreditPack pack) { return {Kind::awaitingPayment, pack}; }
    static QorvelPurchaseState completed(QorvelCreditPack pack) { return {Kind::completed, pack}; }
    static QorvelPurchaseState pending(QorvelCreditPack pack) { return {Kind::pending, pack}; }
    static QorvelPurchaseState partiallyRefunded(QorvelCreditPack pack) { return {Kind::partiallyRefunded, pack}; }
    static QorvelPurchaseState refunded(QorvelCreditPack pack) { return {Kind::refunded, pack}; }
    static QorvelPurchaseState underReview(QorvelCreditPack pack) { return {Kind::underReview, pack}; }
    static QorvelPurchaseState failed(QString message)
    {
        QorvelPurchaseState state(Kind::failed, QorvelCreditPack::light);
        state.m_message = std::move(message);
        return state;
    }
    static QorvelPurchaseState idle() { return {}; }

    Kind kind() const { return m_kind; }
    // The pack of every case but failed and idle.
    std::optional<QorvelCreditPack> pack() const;
    // The sentence of failed; empty otherwise.
    const QString &message() const { return m_message; }

    bool locksPackSelection() const { return m_kind == Kind::creatingCheckout || m_kind == Kind::awaitingPayment; }
    bool isCreatingCheckout() const { return m_kind == Kind::creatingCheckout; }
    bool isAwaitingPayment() const { return m_kind == Kind::awaitingPayment; }
    bool canRefreshPayment() const;

    bool operator==(const QorvelPurchaseState &other) const
    {
        return m_kind == other.m_kind && pack() == other.pack() && m_message == other.m_message;
    }

private:
    QorvelPurchaseState(Kind kind, QorvelCreditPack pack) : m_kind(kind), m_pack(pack) {}

    Kind m_kind = Kind::idle;
    QorvelCreditPack m_pack = QorvelCreditPack::light;
    QString m_message;
};

// An order's status as the checkout service reports it.
enum class PaymentOrderStatus { pending, checkoutCreated, paid, paymentFailed, expired, partiallyRefunded, refunded,
                                disputed, chargeback, manualReview };

namespace PaymentOrderStatuses {
QString id(PaymentOrderStatus status);
// Exactly the ten wire strings, case-sensitively.
std::optional<PaymentOrderStatus> fromId(const QString &id);
} // namespace PaymentOrderStatuses

namespace PaymentTrackingPolicy {
enum class Resolution { waiting, paid, paymentFailed, expired, partiallyRefunded, refunded, underReview };

Resolution resolution(PaymentOrderStatus status);
// The tracked order belongs to the signed-in user (either letter case) and the expected sign-in session.
bool isOwnedByCurrentSession(const QUuid &trackedUserID, const std::optional<QString> &currentUserID,
                             const QString &expectedSessionID, const std::optional<QString> &currentSessionID);
bool shouldDiscardTracking(int httpStatus);
bool shouldInvalidateSession(int httpStatus);
} // namespace PaymentTrackingPolicy

namespace CheckoutFailureRetentionPolicy {
// When the request identities of checkout creation are dropped after a rejected creation.
bool shouldClearRequestIdentity(std::optional<int> statusCode, bool sessionWasInvalidated);
} // namespace CheckoutFailureRetentionPolicy

// UUID text in the canonical 36-character hyphenated form, either letter case, nothing around it.
// QUuid alone also takes braces and other forms the wire does not allow.
std::optional<QUuid> parseStrictUuid(const QString &text);

} // namespace qorvel
