#pragma once

#include <QHash>
#include <QString>

#include <functional>
#include <optional>

namespace qorvel::server {

// Browser steps that wait for their next request (a consent, a code, a proof), by key. Each step
// expires (`expiresAt`), and expired steps are gone before every look-up; at most MaxPending are kept,
// the one that would expire first giving way. A step belongs to an account (`userId`) and ends with it.
template <typename Step>
class PendingSteps {
public:
    explicit PendingSteps(std::function<qint64()> now) : m_now(std::move(now)) {}

    void insert(const QString &key, const Step &step)
    {
        dropExpired();
        if (m_steps.size() >= MaxPending) {
            auto first = m_steps.begin();
            for (auto it = m_steps.begin(); it != m_steps.end(); ++it) {
                if (it->expiresAt < first->expiresAt)
                    first = it;
            }
            m_steps.erase(first);
        }
        m_steps.insert(key, step);
    }

    // The step, to read or change in place until the next change of these steps; null when there is none.
    Step *find(const QString &key)
    {
        dropExpired();
        const auto it = m_steps.find(key);
        return it == m_steps.end() ? nullptr : &*it;
    }

    std::optional<Step> take(const QString &key)
    {
        dropExpired();
        const auto it = m_steps.find(key);
        if (it == m_steps.end())
            return std::nullopt;
        const Step step = *it;
        m_steps.erase(it);
        return step;
    }

    void remove(const QString &key) { m_steps.remove(key); }

    void forgetUser(const QString &userId)
    {
        m_steps.removeIf([&userId](auto entry) { return entry.value().userId == userId; });
    }

    static constexpr int MaxPending = 1000;

private:
    void dropExpired()
    {
        const qint64 now = m_now();
        m_steps.removeIf([now](auto entry) { return entry.value().expiresAt <= now; });
    }

    std::function<qint64()> m_now;
    QHash<QString, Step> m_steps;
};

} // namespace qorvel::server
