#pragma once

#include <memory>

namespace qorvel::server {

// Whom the work being queued is for: the connection whose request is being handled on the service's
// thread. Work queued for a connection that has gone since (its client gave up, or closed it on
// purpose) is skipped, so that opening and closing connections cannot pile up work for nobody.
class Requester {
public:
    // The connection being handled, or none (work asked for outside a request is always done).
    static std::weak_ptr<const void> current();
    // Whether `requester` has gone; never for none.
    static bool hasGone(const std::weak_ptr<const void> &requester);

    // Names the connection while a handler runs.
    class Scope {
    public:
        explicit Scope(std::weak_ptr<const void> requester);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        std::weak_ptr<const void> m_previous;
    };
};

} // namespace qorvel::server
