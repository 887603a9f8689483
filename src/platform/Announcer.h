#pragma once

#include <QString>

namespace qorvel {

// Spoken announcements for screen-reader users.
class Announcer {
public:
    virtual ~Announcer() = default;
    // `priority` uses the announcement levels low 10, medium 50, high 90.
    virtual void announce(const QString &text, int priority) = 0;
    static Announcer &system();
};

} // namespace qorvel
