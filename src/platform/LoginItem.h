#pragma once

#include <QString>

#include <stdexcept>

namespace qorvel {

// Registration states of the application as a login item, in the system's own terms.
enum class LoginItemStatus { notRegistered, enabled, requiresApproval, notFound };

// A registration change the system refused; `what()` describes why, for the log only.
class LoginItemError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Starting the main application at login.
class LoginItem {
public:
    virtual ~LoginItem() = default;
    virtual LoginItemStatus status() const = 0;
    // Both throw LoginItemError when the change cannot be made.
    virtual void registerItem() = 0;
    virtual void unregisterItem() = 0;

    // The running application's own login item.
    static LoginItem &mainApp();
};

} // namespace qorvel
