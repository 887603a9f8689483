#pragma once

#include "platform/LoginItem.h"

#include <QList>

namespace qorvel::test {

// A login item in memory: answers its scripted status, records every change asked of it, and
// refuses changes while `refuse` is set (the status then stays as scripted).
class FakeLoginItem final : public LoginItem {
public:
    LoginItemStatus status() const override { return currentStatus; }
    void registerItem() override { apply(true); }
    void unregisterItem() override { apply(false); }

    LoginItemStatus currentStatus = LoginItemStatus::notRegistered;
    // What a successful registration leaves behind.
    LoginItemStatus statusAfterRegistering = LoginItemStatus::enabled;
    bool refuse = false;
    QList<bool> changes; // true: register, false: unregister

private:
    void apply(bool enable)
    {
        changes.append(enable);
        if (refuse)
            throw LoginItemError("refused by the fake");
        currentStatus = enable ? statusAfterRegistering : LoginItemStatus::notRegistered;
    }
};

} // namespace qorvel::test
