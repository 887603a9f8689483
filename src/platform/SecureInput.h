#pragma once

namespace qorvel {

// Whether another program has taken the whole keyboard for itself (a password prompt, a screen
// locker): keystrokes then reach only that program.
class SecureInput {
public:
    virtual ~SecureInput() = default;
    virtual bool isActive() = 0;

    static SecureInput &system();
};

} // namespace qorvel
