#include "server/accounts/CredentialChecks.h"

#include "server/accounts/PasswordHasher.h"

#include <algorithm>

namespace qorvel::server {

CredentialChecks::CredentialChecks(AccountStore &store, PasswordHasher &passwords, std::function<qint64()> now)
    : m_store(store), m_passwords(passwords), m_now(std::move(now))
{
}

std::optional<JsonReply> CredentialChecks::Result::refusal(const JsonReply &whenRefused) const
{
    switch (outcome) {
    case Outcome::throttled: return throttled(retryAfterSeconds);
    case Outcome::busy: return busy();
    case Outcome::refused: return whenRefused;
    case Outcome::matched: break;
    }
    return std::nullopt;
}

JsonReply CredentialChecks::throttled(int retryAfterSeconds)
{
    JsonReply reply = failure(429, "rate_limited");
    reply.headers.append({QByteArray("Retry-After"), QByteArray::number(retryAfterSeconds)});
    return reply;
}

JsonReply CredentialChecks::busy()
{
    JsonReply reply = failure(503, "auth_failed");
    reply.headers.append({QByteArray("Retry-After"), QByteArray("1")});
    return reply;
}

int CredentialChecks::delaySeconds(int failures)
{
    if (failures <= FreeFailures)
        return 0;
    return std::min(MaxDelaySeconds, 1 << std::min(failures - FreeFailures - 1, 5));
}

int CredentialChecks::throttleWait(const QString &email, qint64 now)
{
    // A check under way may be a failure to come: the next one waits for its outcome.
    if (m_checking.value(email) > 0)
        return 1;
    const auto it = m_failures.find(email);
    if (it == m_failures.end())
        return 0;
    if (it->last + ForgetAfterSeconds <= now) {
        m_failures.erase(it);
        return 0;
    }
    return int(std::max<qint64>(0, it->last + delaySeconds(it->count) - now));
}

void CredentialChecks::recordFailure(const QString &email, qint64 now)
{
    if (!m_failures.contains(email) && m_failures.size() >= MaxTrackedAddresses) {
        // Forget the addresses whose failures have aged out; failing that, the one failed longest ago.
        m_failures.removeIf([now](auto entry) { return entry.value().last + ForgetAfterSeconds <= now; });
        if (m_failures.size() >= MaxTrackedAddresses) {
            auto oldest = m_failures.begin();
            for (auto it = m_failures.begin(); it != m_failures.end(); ++it) {
                if (it->last < oldest->last)
                    oldest = it;
            }
            m_failures.erase(oldest);
        }
    }
    Failures &failures = m_failures[email];
    if (failures.count > 0 && failures.last + ForgetAfterSeconds <= now)
        failures.count = 0;
    failures.count = std::min(failures.count + 1, 64);
    failures.last = now;
}

void CredentialChecks::check(const QString &email, const QString &password, std::function<void(const Result &)> done)
{
    if (const int wait = throttleWait(email, m_now()); wait > 0)
        return done({Result::Outcome::throttled, std::nullopt, wait});
    const std::optional<AccountStore::User> user = m_store.userByEmail(email);
    const QString userId = user ? user->id : QString();
    const bool queued = m_passwords.verify(password, user ? user->passwordHash : QString(),
                                           [this, email, userId, done](PasswordHasher::Verdict verdict) {
        if (--m_checking[email] <= 0)
            m_checking.remove(email);
        // Nobody is waiting for it: neither a failure nor a success.
        if (verdict == PasswordHasher::Verdict::notChecked)
            return done({Result::Outcome::busy, std::nullopt, 0});
        const bool matches = verdict == PasswordHasher::Verdict::matches;
        std::optional<AccountStore::User> current = matches ? m_store.userById(userId) : std::nullopt;
        if (!current) {
            recordFailure(email, m_now());
            return done({Result::Outcome::refused, std::nullopt, 0});
        }
        m_failures.remove(email);
        done({Result::Outcome::matched, current, 0});
    });
    if (!queued)
        return done({Result::Outcome::busy, std::nullopt, 0});
    ++m_checking[email];
}

} // namespace qorvel::server
