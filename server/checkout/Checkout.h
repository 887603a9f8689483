#pragma once

#include "server/accounts/Sessions.h"
#include "server/http/HttpMessage.h"
#include "server/storage/OrderStore.h"

#include <QByteArray>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace qorvel::server {

class CreditStore;
class ServiceDatabase;

// Checkout: the three credit packs, their orders, and the hosted page that settles an order. Creation
// is idempotent per user and request id while the order is open; the page (reached through an
// unguessable link, kept only as a digest) pays, fails or cancels the order, and paying grants the
// pack's credits once.
class Checkout {
public:
    Checkout(ServiceDatabase &database, OrderStore &orders, CreditStore &credits, Sessions &sessions,
             std::function<qint64()> now);

    void setBaseUrl(const QUrl &baseUrl) { m_baseUrl = baseUrl; }

    // POST /api/checkout: a creation, or {"action": "status", "orderId"}; `authorization` is the
    // request's bearer header.
    JsonReply handle(const QByteArray &authorization, const QByteArray &body);

    // The order behind a page link; none when the link is unknown or was replaced by a newer one.
    std::optional<OrderStore::Order> orderForLink(const QString &link) const;
    // Whether the order's page still takes a payment.
    static bool isOpen(const QString &status);
    // The page's buttons, "pay", "fail" or "cancel", on an open order: its new status, or none when it
    // could not be recorded.
    std::optional<QString> settle(const OrderStore::Order &order, const QString &action);

    // Tests: each status request first moves its order to the next of these statuses (as the payment
    // provider would have meanwhile), in order.
    void scriptStatuses(const QStringList &statuses) { m_scriptedStatuses = statuses; }
    // Tests and the program: moves an order on, granting credits when it becomes paid. False when
    // there is no such order or the status is not one of the order statuses.
    bool setStatus(const QString &orderId, const QString &status);
    std::optional<QString> status(const QString &orderId) const;
    int orderCount() const;

    // The packs: their price in the order's currency, title and credits granted (in millionths).
    static int packPrice(const QString &pack);
    static QString packTitle(const QString &pack);
    static qint64 grantMicroCredits(const QString &pack);

private:
    JsonReply orderStatus(const QString &userId, const QString &orderId);
    JsonReply create(const QString &userId, const QString &pack, const QString &currency, const QString &requestId);
    // A fresh page link for the order; only its digest is stored.
    std::optional<QString> issueLink(const QString &orderId);

    ServiceDatabase &m_db;
    OrderStore &m_orders;
    CreditStore &m_credits;
    Sessions &m_sessions;
    std::function<qint64()> m_now;
    QUrl m_baseUrl;
    QStringList m_scriptedStatuses;
};

} // namespace qorvel::server
