#include "server/checkout/Checkout.h"

#include "server/storage/CreditStore.h"
#include "server/storage/ServiceDatabase.h"
#include "server/support/Crypto.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUuid>

namespace qorvel::server {

using Crypto::randomToken;
using Crypto::sha256Hex;

namespace {

const QStringList Statuses = {QStringLiteral("pending"),     QStringLiteral("checkout_created"),
                              QStringLiteral("paid"),        QStringLiteral("payment_failed"),
                              QStringLiteral("expired"),     QStringLiteral("partially_refunded"),
                              QStringLiteral("refunded"),    QStringLiteral("disputed"),
                              QStringLiteral("chargeback"),  QStringLiteral("manual_review")};
bool isLowerUuid(const QString &text)
{
    static const QRegularExpression form(
        QStringLiteral("\\A[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\z"));
    return form.match(text).hasMatch();
}

bool isUuid(const QString &text)
{
    return isLowerUuid(text.toLower());
}

} // namespace

Checkout::Checkout(ServiceDatabase &database, OrderStore &orders, CreditStore &credits, Sessions &sessions,
                   std::function<qint64()> now)
    : m_db(database), m_orders(orders), m_credits(credits), m_sessions(sessions), m_now(std::move(now))
{
}

int Checkout::packPrice(const QString &pack)
{
    if (pack == QLatin1String("light"))
        return 5;
    if (pack == QLatin1String("regular"))
        return 10;
    if (pack == QLatin1String("extra"))
        return 20;
    return 0;
}

QString Checkout::packTitle(const QString &pack)
{
    if (pack == QLatin1String("light"))
        return QStringLiteral("Light Pack");
    if (pack == QLatin1String("regular"))
        return QStringLiteral("Regular Pack");
    return QStringLiteral("Extra Pack");
}

qint64 Checkout::grantMicroCredits(const QString &pack)
{
    if (pack == QLatin1String("light"))
        return 5'000'000;
    if (pack == QLatin1String("regular"))
        return 12'000'000;
    if (pack == QLatin1String("extra"))
        return 25'000'000;
    return 0;
}

std::optional<QString> Checkout::issueLink(const QString &orderId)
{
    const QString link = randomToken(32);
    if (!m_orders.setLinkHash(orderId, sha256Hex(link.toUtf8())))
        return std::nullopt;
    return link;
}

int Checkout::orderCount() const
{
    return m_orders.orderCount();
}

std::optional<QString> Checkout::status(const QString &orderId) const
{
    const auto order = m_orders.orderById(orderId.toLower());
    if (!order)
        return std::nullopt;
    return order->status;
}

bool Checkout::setStatus(const QString &orderId, const QString &status)
{
    if (!Statuses.contains(status))
        return false;
    const auto order = m_orders.orderById(orderId.toLower());
    if (!order)
        return false;
    if (!m_db.transaction())
        return false;
    bool ok = m_orders.setStatus(order->id, status, m_now());
    // The ledger takes one "purchase" entry per order: paying twice grants once.
    if (ok && status == QLatin1String("paid") && !m_credits.hasLedgerEntry(order->userId, QStringLiteral("purchase"), order->id))
        ok = m_credits.addLedgerEntry(order->userId, grantMicroCredits(order->pack), QStringLiteral("purchase"), order->id, m_now());
    if (!ok) {
        m_db.rollback();
        return false;
    }
    return m_db.commit();
}

bool Checkout::isOpen(const QString &status)
{
    return status == QLatin1String("checkout_created") || status == QLatin1String("pending");
}

JsonReply Checkout::handle(const QByteArray &authorization, const QByteArray &body)
{
    const auto user = m_sessions.signedInUser(authorization);
    if (const auto *refusal = std::get_if<JsonReply>(&user))
        return *refusal;
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return failure(400, "invalid_request");
    const QJsonObject payload = document.object();
    if (stringMember(payload, "action") == QLatin1String("status"))
        return orderStatus(std::get<QString>(user), stringMember(payload, "orderId"));
    return create(std::get<QString>(user), stringMember(payload, "pack"), stringMember(payload, "currency"),
                  stringMember(payload, "requestId"));
}

JsonReply Checkout::orderStatus(const QString &userId, const QString &orderId)
{
    if (!isUuid(orderId))
        return failure(400, "invalid_request");
    auto order = m_orders.orderById(orderId.toLower());
    // Another user's order is answered exactly like one that does not exist.
    if (!order || order->userId != userId)
        return failure(404, "order_not_found");
    if (!m_scriptedStatuses.isEmpty()) {
        if (!setStatus(order->id, m_scriptedStatuses.takeFirst()))
            return failure(500, "internal_error");
        order = m_orders.orderById(order->id);
    }
    const bool granted = m_credits.hasLedgerEntry(order->userId, QStringLiteral("purchase"), order->id);
    return {200, QJsonObject{{QStringLiteral("orderId"), order->id},
                             {QStringLiteral("pack"), order->pack},
                             {QStringLiteral("status"), order->status},
                             {QStringLiteral("grantedCredits"), granted ? double(grantMicroCredits(order->pack)) / 1e6 : 0.0},
                             {QStringLiteral("updatedAt"),
                              QDateTime::fromSecsSinceEpoch(order->updatedAt, Qt::UTC).toString(Qt::ISODate)}}};
}

JsonReply Checkout::create(const QString &userId, const QString &pack, const QString &currency, const QString &requestId)
{
    if (packPrice(pack) == 0 || (currency != QLatin1String("USD") && currency != QLatin1String("EUR")))
        return failure(422, "unknown_pack");
    if (!isLowerUuid(requestId))
        return failure(400, "invalid_request");

    bool reused = false;
    QString orderId;
    const auto existing = m_orders.orderByRequest(userId, requestId);
    if (existing && isOpen(existing->status)) {
        // A repeat of the same request gets the same order while it is open, for the same pack only.
        if (existing->pack != pack || existing->currency != currency)
            return failure(409, "checkout_not_open");
        reused = true;
        orderId = existing->id;
    } else {
        // A new request, or the same one again after its order failed, expired or was paid (the
        // application keeps its request id across those): a new order.
        orderId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        if (!m_orders.insertOrder({orderId, userId, requestId, pack, currency, QString(), 0}, m_now()))
            return failure(500, "internal_error");
    }
    // A reused order gets a new page link: only digests are kept, so the old one cannot be shown again.
    const auto link = issueLink(orderId);
    if (!link)
        return failure(500, "internal_error");
    QUrl page = m_baseUrl;
    page.setPath(QStringLiteral("/checkout/") + *link);
    return {200, QJsonObject{{QStringLiteral("checkoutUrl"), page.toString(QUrl::FullyEncoded)},
                             {QStringLiteral("orderId"), orderId},
                             {QStringLiteral("reused"), reused}}};
}

std::optional<OrderStore::Order> Checkout::orderForLink(const QString &link) const
{
    return m_orders.orderByLinkHash(sha256Hex(link.toUtf8()));
}

std::optional<QString> Checkout::settle(const OrderStore::Order &order, const QString &action)
{
    const QString next = action == QLatin1String("pay")    ? QStringLiteral("paid")
                         : action == QLatin1String("fail") ? QStringLiteral("payment_failed")
                                                           : QStringLiteral("expired");
    if (!setStatus(order.id, next))
        return std::nullopt;
    return next;
}

} // namespace qorvel::server
