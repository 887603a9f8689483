#include "server/storage/OrderStore.h"

#include "server/storage/ServiceDatabase.h"

namespace qorvel::server {

std::optional<OrderStore::Order> OrderStore::orderById(const QString &id) const
{
    QSqlQuery query(m_db.connection());
    if (!m_db.run(query,
                  "SELECT id, user_id, request_id, pack, currency, status, updated_at FROM checkout_orders WHERE id = ?",
                  {id})
        || !query.next())
        return std::nullopt;
    return Order{query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
                 query.value(3).toString(), query.value(4).toString(), query.value(5).toString(),
                 query.value(6).toLongLong()};
}

std::optional<OrderStore::Order> OrderStore::orderByRequest(const QString &userId, const QString &requestId) const
{
    QSqlQuery query(m_db.connection());
    if (!m_db.run(query,
                  "SELECT id FROM checkout_orders WHERE user_id = ? AND request_id = ?"
                  " ORDER BY created_at DESC, rowid DESC LIMIT 1",
                  {userId, requestId})
        || !query.next())
        return std::nullopt;
    return orderById(query.value(0).toString());
}

std::optional<OrderStore::Order> OrderStore::orderByLinkHash(const QString &linkHash) const
{
    QSqlQuery query(m_db.connection());
    if (!m_db.run(query, "SELECT id FROM checkout_orders WHERE link_hash = ?", {linkHash}) || !query.next())
        return std::nullopt;
    return orderById(query.value(0).toString());
}

bool OrderStore::insertOrder(const Order &order, qint64 now)
{
    QSqlQuery query(m_db.connection());
    return m_db.run(query,
                    "INSERT INTO checkout_orders (id, user_id, request_id, pack, currency, status,"
                    " created_at, updated_at) VALUES (?, ?, ?, ?, ?, 'checkout_created', ?, ?)",
                    {order.id, order.userId, order.requestId, order.pack, order.currency, now, now});
}

bool OrderStore::setLinkHash(const QString &orderId, const QString &linkHash)
{
    QSqlQuery query(m_db.connection());
    return m_db.run(query, "UPDATE checkout_orders SET link_hash = ? WHERE id = ?", {linkHash, orderId})
           && query.numRowsAffected() == 1;
}

bool OrderStore::setStatus(const QString &orderId, const QString &status, qint64 now)
{
    QSqlQuery query(m_db.connection());
    return m_db.run(query, "UPDATE checkout_orders SET status = ?, updated_at = ? WHERE id = ?", {status, now, orderId});
}

int OrderStore::orderCount() const
{
    QSqlQuery query(m_db.connection());
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM checkout_orders")) || !query.next())
        return 0;
    return query.value(0).toInt();
}

} // namespace qorvel::server
