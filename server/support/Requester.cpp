#include "server/support/Requester.h"

namespace qorvel::server {

namespace {

thread_local std::weak_ptr<const void> currentRequester;

} // namespace

std::weak_ptr<const void> Requester::current()
{
    return currentRequester;
}

bool Requester::hasGone(const std::weak_ptr<const void> &requester)
{
    // An empty pointer is none; one that pointed somewhere has expired.
    const std::weak_ptr<const void> none;
    return requester.expired() && (requester.owner_before(none) || none.owner_before(requester));
}

Requester::Scope::Scope(std::weak_ptr<const void> requester) : m_previous(std::move(currentRequester))
{
    currentRequester = std::move(requester);
}

Requester::Scope::~Scope()
{
    currentRequester = std::move(m_previous);
}

} // namespace qorvel::server
