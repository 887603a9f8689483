#include "checkout/CreditPurchaseViewRules.h"

#include "model/UserFacingErrorCatalog.h"

namespace qorvel::CreditPurchaseViewRules {

namespace {

std::optional<StatusRow> knownStatusRow(const QorvelPurchaseState &state)
{
    using Kind = QorvelPurchaseState::Kind;
    switch (state.kind()) {
    case Kind::creatingCheckout:
        return StatusRow{QStringLiteral("arrow.triangle.2.circlepath"), Tone::blue,
                         QStringLiteral("Preparing secure checkout…")};
    case Kind::awaitingPayment:
        return StatusRow{QStringLiteral("checkmark.shield"), Tone::blue,
                         QStringLiteral("Checkout opened. Your balance will update automatically.")};
    case Kind::completed:
        return StatusRow{QStringLiteral("checkmark.circle.fill"), Tone::green,
                         CreditPacks::creditSummary(*state.pack()) + QStringLiteral(" added.")};
    case Kind::pending:
        return StatusRow{QStringLiteral("clock"), Tone::orange,
                         QStringLiteral("Payment is still pending. You can refresh its status.")};
    case Kind::partiallyRefunded:
        return StatusRow{QStringLiteral("arrow.uturn.backward.circle.fill"), Tone::orange,
                         QStringLiteral("This payment was partially refunded. Your balance is updated.")};
    case Kind::refunded:
        return StatusRow{QStringLiteral("arrow.uturn.backward.circle.fill"), Tone::orange,
                         QStringLiteral("This payment was refunded. Your balance is updated.")};
    case Kind::underReview:
        return StatusRow{QStringLiteral("exclamationmark.shield.fill"), Tone::orange,
                         QStringLiteral("This payment is under review. Your balance reflects its current status.")};
    case Kind::failed:
        return StatusRow{QStringLiteral("exclamationmark.triangle.fill"), Tone::orange, state.message()};
    case Kind::idle:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

std::optional<StatusRow> statusRow(const QorvelPurchaseState &state, bool statusUnchecked)
{
    std::optional<StatusRow> row = knownStatusRow(state);
    if (!statusUnchecked || !row || !state.canRefreshPayment())
        return row;
    const QString unchecked = UserFacingErrorCatalog::payment(UserFacingErrorCatalog::PaymentFailure::statusUnchecked);
    // Pending is only what was shown while asking: nothing is known to say beside the failure.
    if (state.kind() == QorvelPurchaseState::Kind::pending)
        return StatusRow{QStringLiteral("exclamationmark.triangle.fill"), Tone::orange, unchecked};
    row->text += QLatin1Char(' ') + unchecked;
    return row;
}

QString checkoutTitle(const QorvelPurchaseState &state)
{
    return state.isAwaitingPayment() ? QStringLiteral("Reopen checkout") : QStringLiteral("Continue to checkout");
}

bool isCheckoutEnabled(const QorvelPurchaseState &state, bool isSignedIn)
{
    return isSignedIn && !state.isCreatingCheckout();
}

bool isSelectionEnabled(const QorvelPurchaseState &state) { return !state.locksPackSelection(); }

bool showsRefreshPayment(const QorvelPurchaseState &state) { return state.canRefreshPayment(); }

QString packAccessibilityLabel(QorvelCreditPack pack, QorvelPaymentCurrency currency)
{
    return QStringList{CreditPacks::title(pack), PaymentCurrencies::priceLabel(currency, CreditPacks::price(pack)),
                       CreditPacks::creditSummary(pack)}
        .join(QStringLiteral(", "));
}

QString packAccessibilityValue(bool selected)
{
    return selected ? QStringLiteral("Selected") : QStringLiteral("Not selected");
}

QString baseCreditsText(QorvelCreditPack pack)
{
    return QStringLiteral("%1 credits").arg(CreditPacks::baseCredits(pack));
}

std::optional<QString> bonusBadgeText(QorvelCreditPack pack)
{
    if (CreditPacks::bonusCredits(pack) <= 0)
        return std::nullopt;
    return QStringLiteral("+%1 FREE").arg(CreditPacks::bonusCredits(pack));
}

QString currencyAccessibilityLabel(QorvelPaymentCurrency currency)
{
    return currency == QorvelPaymentCurrency::eur ? QStringLiteral("Pay in euros") : QStringLiteral("Pay in US dollars");
}

QorvelPaymentCurrency currency(const std::optional<QString> &storedCode, const std::optional<QString> &region)
{
    const QString code = storedCode ? *storedCode : PaymentCurrencies::id(PaymentCurrencies::regionalDefault(region));
    return PaymentCurrencies::fromId(code).value_or(QorvelPaymentCurrency::usd);
}

} // namespace qorvel::CreditPurchaseViewRules
