#include "server/checkout/Checkout.h"

#include "server/support/Crypto.h"
#include "server/storage/CreditStore.h"
#include "server/storage/ServiceDatabase.h"
#include "server/pages/Page.h"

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
// The statuses in which the page still takes a payment.
bool isOpen(const QString &status)
{
    return status == QLatin1String("checkout_created") || status == QLatin1String("pending");
}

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

int packPrice(const QString &pack)
{
    if (pack == QLatin1String("light"))
        return 5;
    if (pack == QLatin1String("regular"))
        return 10;
    if (pack == QLatin1String("extra"))
        return 20;
    return 0;
}

QString packTitle(const QString &pack)
{
    if (pack == QLatin1String("light"))
        return QStringLiteral("Light Pack");
    if (pack == QLatin1String("regular"))
        return QStringLiteral("Regular Pack");
    return QStringLiteral("Extra Pack");
}

// The page's own path: /checkout/<link>, optionally followed by its action.
const QRegularExpression &pagePath()
{
    static const QRegularExpression form(QStringLiteral("\\A/checkout/([A-Za-z0-9_-]{43})(?:/(pay|fail|cancel))?\\z"));
    return form;
}

} // namespace

Checkout::Checkout(ServiceDatabase &database, OrderStore &orders, CreditStore &credits, Sessions &sessions,
                   std::function<qint64()> now)
    : m_db(database), m_orders(orders), m_credits(credits), m_sessions(sessions), m_now(std::move(now))
{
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

QString Checkout::updatedAtText(qint64 seconds) const
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate);
}

HttpReply Checkout::statusReply(const OrderStore::Order &order) const
{
    const bool granted = m_credits.hasLedgerEntry(order.userId, QStringLiteral("purchase"), order.id);
    return jsonReply(200, {{QStringLiteral("orderId"), order.id},
                           {QStringLiteral("pack"), order.pack},
                           {QStringLiteral("status"), order.status},
                           {QStringLiteral("grantedCredits"), granted ? double(grantMicroCredits(order.pack)) / 1e6 : 0.0},
                           {QStringLiteral("updatedAt"), updatedAtText(order.updatedAt)}});
}

HttpReply Checkout::handleApi(const HttpRequest &request)
{
    if (request.method != "POST")
        return errorReply(405, "method_not_allowed");
    const auto user = m_sessions.signedInUser(request.header("Authorization"));
    if (const auto *refusal = std::get_if<JsonReply>(&user))
        return httpReply(*refusal);
    const QString userId = std::get<QString>(user);
    const QJsonDocument document = QJsonDocument::fromJson(request.body);
    if (!document.isObject())
        return errorReply(400, "invalid_request");
    const QJsonObject body = document.object();

    if (body.value(QStringLiteral("action")).toString() == QLatin1String("status")) {
        const QString orderId = body.value(QStringLiteral("orderId")).toString();
        if (!isUuid(orderId))
            return errorReply(400, "invalid_request");
        auto order = m_orders.orderById(orderId.toLower());
        // Another user's order is answered exactly like one that does not exist.
        if (!order || order->userId != userId)
            return errorReply(404, "order_not_found");
        if (!m_scriptedStatuses.isEmpty()) {
            if (!setStatus(order->id, m_scriptedStatuses.takeFirst()))
                return errorReply(500, "internal_error");
            order = m_orders.orderById(order->id);
        }
        return statusReply(*order);
    }

    const QString pack = body.value(QStringLiteral("pack")).toString();
    const QString currency = body.value(QStringLiteral("currency")).toString();
    const QString requestId = body.value(QStringLiteral("requestId")).toString();
    if (packPrice(pack) == 0 || (currency != QLatin1String("USD") && currency != QLatin1String("EUR")))
        return errorReply(422, "unknown_pack");
    if (!isLowerUuid(requestId))
        return errorReply(400, "invalid_request");

    bool reused = false;
    QString orderId;
    const auto existing = m_orders.orderByRequest(userId, requestId);
    if (existing && isOpen(existing->status)) {
        // A repeat of the same request gets the same order while it is open, for the same pack only.
        if (existing->pack != pack || existing->currency != currency)
            return errorReply(409, "checkout_not_open");
        reused = true;
        orderId = existing->id;
    } else {
        // A new request, or the same one again after its order failed, expired or was paid (the
        // application keeps its request id across those): a new order.
        orderId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        if (!m_orders.insertOrder({orderId, userId, requestId, pack, currency, QString(), 0}, m_now()))
            return errorReply(500, "internal_error");
    }
    // A reused order gets a new page link: only digests are kept, so the old one cannot be shown again.
    const auto link = issueLink(orderId);
    if (!link)
        return errorReply(500, "internal_error");
    QUrl page = m_baseUrl;
    page.setPath(QStringLiteral("/checkout/") + *link);
    return jsonReply(200, {{QStringLiteral("checkoutUrl"), page.toString(QUrl::FullyEncoded)},
                           {QStringLiteral("orderId"), orderId},
                           {QStringLiteral("reused"), reused}});
}

HttpReply Checkout::handlePage(const HttpRequest &request)
{
    const auto match = pagePath().match(request.path);
    const auto order = match.hasMatch() ? m_orders.orderByLinkHash(sha256Hex(match.captured(1).toUtf8())) : std::nullopt;
    if (!order)
        return Page::message(404, QStringLiteral("Checkout not found"),
                                     QStringLiteral("This checkout link is invalid or was replaced by a newer one."));
    const QString action = match.captured(2);
    const QString summary = QStringLiteral("%1: %2 %3")
                                .arg(packTitle(order->pack))
                                .arg(packPrice(order->pack))
                                .arg(order->currency);
    if (action.isEmpty()) {
        if (request.method != "GET")
            return errorReply(405, "method_not_allowed");
        if (!isOpen(order->status))
            return Page::message(200, QStringLiteral("Checkout closed"),
                                         QStringLiteral("This checkout is closed (%1). Return to Qorvel.").arg(order->status));
        const QString base = QStringLiteral("/checkout/") + match.captured(1);
        QString html = QStringLiteral("<p>%1</p><p>This local checkout takes no real payment. Choose what the "
                                      "payment provider should report.</p>")
                           .arg(Page::escaped(summary));
        for (const auto &[name, label] : {std::pair{"pay", "Pay"}, std::pair{"fail", "Fail"}, std::pair{"cancel", "Cancel"}})
            html += QStringLiteral("<form method=\"post\" action=\"%1/%2\" style=\"display:inline;margin-right:1em\">"
                                   "<button type=\"submit\">%3</button></form>")
                        .arg(Page::escaped(base), QLatin1String(name), QLatin1String(label));
        return Page::page(200, QStringLiteral("Qorvel checkout"), html);
    }
    if (request.method != "POST")
        return errorReply(405, "method_not_allowed");
    if (!isOpen(order->status))
        return Page::message(409, QStringLiteral("Checkout closed"),
                                     QStringLiteral("This checkout is closed (%1). Return to Qorvel.").arg(order->status));
    const QString next = action == QLatin1String("pay")    ? QStringLiteral("paid")
                         : action == QLatin1String("fail") ? QStringLiteral("payment_failed")
                                                           : QStringLiteral("expired");
    if (!setStatus(order->id, next))
        return Page::message(500, QStringLiteral("Not recorded"), QStringLiteral("The payment could not be recorded. Try again."));
    if (next == QLatin1String("paid"))
        return Page::message(200, QStringLiteral("Payment complete"),
                                     QStringLiteral("%1 is paid. Return to Qorvel: your balance updates in a moment.").arg(summary));
    if (next == QLatin1String("payment_failed"))
        return Page::message(200, QStringLiteral("Payment failed"),
                                     QStringLiteral("The payment failed. No credits were charged. Return to Qorvel."));
    return Page::message(200, QStringLiteral("Checkout cancelled"),
                                 QStringLiteral("The checkout was cancelled. Return to Qorvel to start a new one."));
}

} // namespace qorvel::server
