#include "server/pages/CheckoutPages.h"

#include "server/checkout/Checkout.h"
#include "server/pages/Page.h"

#include <QRegularExpression>

namespace qorvel::server {

namespace {

// The page's own path: /checkout/<link>, optionally followed by its action.
const QRegularExpression &pagePath()
{
    static const QRegularExpression form(QStringLiteral("\\A/checkout/([A-Za-z0-9_-]{43})(?:/(pay|fail|cancel))?\\z"));
    return form;
}

HttpReply closed(int status, const QString &orderStatus)
{
    return Page::message(status, QStringLiteral("Checkout closed"),
                         QStringLiteral("This checkout is closed (%1). Return to Qorvel.").arg(orderStatus));
}

} // namespace

HttpReply CheckoutPages::page(const HttpRequest &request) const
{
    const auto match = pagePath().match(request.path);
    const auto order = match.hasMatch() ? m_checkout.orderForLink(match.captured(1)) : std::nullopt;
    if (!order)
        return Page::message(404, QStringLiteral("Checkout not found"),
                             QStringLiteral("This checkout link is invalid or was replaced by a newer one."));
    const QString action = match.captured(2);
    const QString summary = QStringLiteral("%1: %2 %3")
                                .arg(Checkout::packTitle(order->pack))
                                .arg(Checkout::packPrice(order->pack))
                                .arg(order->currency);
    if (action.isEmpty()) {
        if (request.method != "GET")
            return errorReply(405, "method_not_allowed");
        if (!Checkout::isOpen(order->status))
            return closed(200, order->status);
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
    if (!Checkout::isOpen(order->status))
        return closed(409, order->status);
    const auto next = m_checkout.settle(*order, action);
    if (!next)
        return Page::message(500, QStringLiteral("Not recorded"), QStringLiteral("The payment could not be recorded. Try again."));
    if (*next == QLatin1String("paid"))
        return Page::message(200, QStringLiteral("Payment complete"),
                             QStringLiteral("%1 is paid. Return to Qorvel: your balance updates in a moment.").arg(summary));
    if (*next == QLatin1String("payment_failed"))
        return Page::message(200, QStringLiteral("Payment failed"),
                             QStringLiteral("The payment failed. No credits were charged. Return to Qorvel."));
    return Page::message(200, QStringLiteral("Checkout cancelled"),
                         QStringLiteral("The checkout was cancelled. Return to Qorvel to start a new one."));
}

} // namespace qorvel::server
