#pragma once

#include "core/UserDefaults.h"

#include <QStringList>

namespace qorvel {

// Applications that once needed a renderer-accessibility request, most recent first; they get an
// early request whenever they become active.
class ChromiumPrewarmList {
public:
    explicit ChromiumPrewarmList(UserDefaults &defaults) : m_defaults(defaults) {}

    // Entries that are not strings are skipped.
    QStringList identifiers() const;
    bool contains(const QString &identifier) const { return identifiers().contains(identifier); }
    void remember(const QString &identifier);

private:
    UserDefaults &m_defaults;
};

} // namespace qorvel
