#pragma once

#include "platform/Announcer.h"

#include <QList>
#include <QPair>

namespace qorvel::test {

// Records every announcement with its priority.
class FakeAnnouncer final : public Announcer {
public:
    void announce(const QString &text, int priority) override { announcements.append({text, priority}); }
    QList<QPair<QString, int>> announcements;
};

} // namespace qorvel::test
