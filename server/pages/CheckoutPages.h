#pragma once

#include "server/http/HttpMessage.h"

namespace qorvel::server {

class Checkout;

// The hosted checkout page of an order, /checkout/<link>, and its buttons, /checkout/<link>/pay,
// /fail and /cancel. No real payment is taken: the buttons say what the payment provider reports.
class CheckoutPages {
public:
    explicit CheckoutPages(Checkout &checkout) : m_checkout(checkout) {}

    HttpReply page(const HttpRequest &request) const;

private:
    Checkout &m_checkout;
};

} // namespace qorvel::server
