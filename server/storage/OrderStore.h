#pragma once

#include <QString>

#include <optional>

namespace qorvel::server {

class ServiceDatabase;

// The checkout orders. An order's page link is kept only as a digest.
class OrderStore {
public:
    explicit OrderStore(ServiceDatabase &database) : m_db(database) {}

    struct Order {
        QString id;
        QString userId;
        QString requestId;
        QString pack;
        QString currency;
        QString status;
        qint64 updatedAt = 0;
    };
    std::optional<Order> orderById(const QString &id) const;
    // The newest order of the request: earlier ones were closed before it was opened.
    std::optional<Order> orderByRequest(const QString &userId, const QString &requestId) const;
    std::optional<Order> orderByLinkHash(const QString &linkHash) const;
    // A new order in the status "checkout_created".
    bool insertOrder(const Order &order, qint64 now);
    bool setLinkHash(const QString &orderId, const QString &linkHash);
    bool setStatus(const QString &orderId, const QString &status, qint64 now);
    int orderCount() const;

private:
    ServiceDatabase &m_db;
};

} // namespace qorvel::server
