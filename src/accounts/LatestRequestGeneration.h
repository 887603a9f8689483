#pragma once

#include <QUuid>

#include <optional>

namespace qorvel {

// Latest request wins: each begin replaces the running generation, so an older request's result is
// recognised as stale and dropped.
class LatestRequestGeneration {
public:
    QUuid begin()
    {
        m_id = QUuid::createUuid();
        return *m_id;
    }
    // A new generation only when none runs.
    std::optional<QUuid> beginIfIdle()
    {
        if (m_id)
            return std::nullopt;
        return begin();
    }
    bool isCurrent(const QUuid &id) const { return m_id == id; }
    // Ends the generation when it is still the given one.
    bool finish(const QUuid &id)
    {
        if (m_id != id)
            return false;
        m_id.reset();
        return true;
    }
    // Every running request becomes stale.
    void invalidate() { m_id.reset(); }

    const std::optional<QUuid> &id() const { return m_id; }
    bool operator==(const LatestRequestGeneration &) const = default;

private:
    std::optional<QUuid> m_id;
};

} // namespace qorvel
