#pragma once

#include "checkout/PaymentModels.h"

#include <QDateTime>
#include <QUuid>

#include <optional>

namespace qorvel {

class UserDefaults;

// The one open order, kept across launches until a 404, a damaged value or the next checkout.
struct TrackedPaymentOrder {
    QUuid orderID;
    QUuid userID;
    QorvelCreditPack pack = QorvelCreditPack::light;
    QDateTime createdAt;

    bool operator==(const TrackedPaymentOrder &) const = default;

    // Compact JSON: UUIDs upper-case, createdAt in UTC with whole seconds and "Z".
    QByteArray encoded() const;
    // None when a member is missing or not in its exact form.
    static std::optional<TrackedPaymentOrder> decode(const QByteArray &data);
};

// Reads and writes the tracked order as a data value of the preferences.
class PaymentOrderTrackingStore {
public:
    explicit PaymentOrderTrackingStore(UserDefaults &defaults) : m_defaults(defaults) {}

    // A damaged value is removed; a value of another type is left alone. Both give none.
    std::optional<TrackedPaymentOrder> load();
    bool save(const TrackedPaymentOrder &order);
    // Removes the stored order only when it is the given one.
    bool clear(const QUuid &ifMatching);
    void clear();

private:
    UserDefaults &m_defaults;
};

// Who owns the current checkout attempt: the authorization it used, the user, the sign-in session and
// the attempt's generation.
struct CheckoutSessionOwnership {
    std::optional<QString> authorization;
    std::optional<QString> userID;
    std::optional<QString> sessionID;
    std::optional<QUuid> generation;

    bool operator==(const CheckoutSessionOwnership &) const = default;

    QUuid begin(const QString &authorization, const QString &userID, const QString &sessionID);
    void clear() { *this = {}; }
    bool belongsToSession(const std::optional<QString> &userID, const std::optional<QString> &sessionID) const;
    bool belongsToCurrentSession(const QUuid &generation, const std::optional<QString> &userID,
                                 const std::optional<QString> &sessionID) const;
};

} // namespace qorvel
