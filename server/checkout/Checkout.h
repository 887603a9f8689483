#pragma once

#include "server/accounts/Sessions.h"
#include "server/http/HttpMessage.h"
#include "server/storage/OrderStore.h"

#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace qorvel::server {

class CreditStore;
class ServiceDatabase;

// The checkout endpoint and its hosted checkout page. Creation is idempotent per user and request id
// while the order is open;
// the page (reached through an unguessable link) pays, fails or cancels the order, and paying grants
// the pack's credits once. Orders live in SQLite; the page link is kept only as a digest.
class Checkout {
public:
    Checkout(ServiceDatabase &database, OrderStore &orders, CreditStore &credits, Sessions &sessions,
             std::function<qint64()> now);

    void setBaseUrl(const QUrl &baseUrl) { m_baseUrl = baseUrl; }

    // POST /api/checkout: creation, or {"action": "status", "orderId"}.
    HttpReply handleApi(const HttpRequest &request);
    HttpReply handlePage(const HttpRequest &request);

    // Tests: each status request first moves its order to the next of these statuses (as the payment
    // provider would have meanwhile), in order.
    void scriptStatuses(const QStringList &statuses) { m_scriptedStatuses = statuses; }
    // Tests and the program: moves an order on, granting credits when it becomes paid. False when
    // there is no such order or the status is not one of the order statuses.
    bool setStatus(const QString &orderId, const QString &status);
    std::optional<QString> status(const QString &orderId) const;
    int orderCount() const;

    static qint64 grantMicroCredits(const QString &pack);

private:
    // A fresh page link for the order; only its digest is stored.
    std::optional<QString> issueLink(const QString &orderId);
    HttpReply statusReply(const OrderStore::Order &order) const;
    QString updatedAtText(qint64 seconds) const;

    ServiceDatabase &m_db;
    OrderStore &m_orders;
    CreditStore &m_credits;
    Sessions &m_sessions;
    std::function<qint64()> m_now;
    QUrl m_baseUrl;
    QStringList m_scriptedStatuses;
};

} // namespace qorvel::server
