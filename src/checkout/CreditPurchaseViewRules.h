#pragma once

#include "checkout/PaymentModels.h"

#include <QString>

#include <optional>

namespace qorvel {

// What the credit purchase card shows for a purchase state and a choice of pack and currency. Pure.
namespace CreditPurchaseViewRules {

enum class Tone { blue, green, orange };

struct StatusRow {
    // The system symbol's name, as the card's glyphs are keyed.
    QString symbol;
    Tone tone = Tone::blue;
    QString text;

    bool operator==(const StatusRow &) const = default;
};

// None for idle: the card then shows no status row. `statusUnchecked`: the last refresh got no
// readable answer; an outcome known before stays, and the row says the status could not be checked.
std::optional<StatusRow> statusRow(const QorvelPurchaseState &state, bool statusUnchecked = false);
QString checkoutTitle(const QorvelPurchaseState &state);
bool isCheckoutEnabled(const QorvelPurchaseState &state, bool isSignedIn);
// Pack and currency buttons.
bool isSelectionEnabled(const QorvelPurchaseState &state);
bool showsRefreshPayment(const QorvelPurchaseState &state);

// "Regular Pack, 10 €, 10 + 2 free credits".
QString packAccessibilityLabel(QorvelCreditPack pack, QorvelPaymentCurrency currency);
QString packAccessibilityValue(bool selected);
// "10 credits" and "+2 FREE" (none without a bonus).
QString baseCreditsText(QorvelCreditPack pack);
std::optional<QString> bonusBadgeText(QorvelCreditPack pack);
QString currencyAccessibilityLabel(QorvelPaymentCurrency currency);

// The stored code, or the region's default when none is stored; any other string counts as USD.
QorvelPaymentCurrency currency(const std::optional<QString> &storedCode, const std::optional<QString> &region);

inline const QString legalNote = QStringLiteral(
    "Secure browser checkout. Taxes may be added. Credits are non-transferable and have no cash value.");

} // namespace CreditPurchaseViewRules

} // namespace qorvel
