#include "server/accounts/CredentialChecks.h"

#include "server/accounts/PasswordHasher.h"
#include "server/support/Requester.h"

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

int CredentialChecks::throttleWait(const QString &email, const Client &client, qint64 now)
{
    const auto it = m_failures.find(email);
    if (it == m_failures.end())
        return 0;
    if (it->last + ForgetAfterSeconds <= now) {
        m_failures.erase(it);
        return 0;
    }
    const int delay = delaySeconds(it->count);
    if (delay == 0)
        return 0;
    if (const auto turn = m_turns.find(client); turn != m_turns.end() && turn->second.email == email)
        return int(std::max<qint64>(0, turn->second.opening - now));
    const qint64 opening = it->last + delay;
    if (opening <= now)
        return 0;
    // The opening is this client's now, whoever else asks before it comes back.
    if (m_turns.size() >= MaxTurns)
        std::erase_if(m_turns, [](const auto &entry) { return Requester::hasGone(entry.first); });
    if (m_turns.size() < MaxTurns)
        m_turns.insert_or_assign(client, Turn{email, opening});
    return int(opening - now);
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
    Queue &queue = m_queues[email];
    if (int(queue.waiting.size()) >= MaxWaiting)
        return done({Result::Outcome::busy, std::nullopt, 0});
    // A check under way may be a failure to come: the next one waits for its outcome.
    queue.waiting.push_back({Requester::current(), password, std::move(done)});
    runQueue(email);
}

void CredentialChecks::runQueue(const QString &email)
{
    auto queue = m_queues.find(email);
    if (queue == m_queues.end() || queue->checking || queue->draining)
        return;
    // An answer given here can bring the same address back at once (the client's next request): it
    // joins the queue, and this loop takes it in its turn.
    queue->draining = true;
    while (!queue->checking && !queue->waiting.empty()) {
        Pending next = std::move(queue->waiting.front());
        queue->waiting.pop_front();
        start(email, std::move(next));
        queue = m_queues.find(email);
    }
    queue->draining = false;
    if (!queue->checking && queue->waiting.empty())
        m_queues.erase(queue);
}

void CredentialChecks::start(const QString &email, Pending pending)
{
    // Nobody is waiting for it: neither a failure nor a success, nor a turn taken.
    if (Requester::hasGone(pending.client))
        return pending.done({Result::Outcome::busy, std::nullopt, 0});
    if (const int wait = throttleWait(email, pending.client, m_now()); wait > 0)
        return pending.done({Result::Outcome::throttled, std::nullopt, wait});
    const std::optional<AccountStore::User> user = m_store.userByEmail(email);
    const QString userId = user ? user->id : QString();
    const auto done = std::make_shared<Pending>(std::move(pending));
    const Requester::Scope scope(done->client);
    const bool queued = m_passwords.verify(done->password, user ? user->passwordHash : QString(),
                                           [this, email, userId, done](PasswordHasher::Verdict verdict) {
        using Verdict = PasswordHasher::Verdict;
        finish(email, userId, *done,
               verdict == Verdict::notChecked ? std::nullopt : std::optional<bool>(verdict == Verdict::matches));
    });
    if (!queued)
        return done->done({Result::Outcome::busy, std::nullopt, 0});
    m_queues[email].checking = true;
    // The client's turn is used; one refused as busy keeps it.
    if (const auto turn = m_turns.find(done->client); turn != m_turns.end() && turn->second.email == email)
        m_turns.erase(turn);
}

void CredentialChecks::finish(const QString &email, const QString &userId, const Pending &pending,
                              std::optional<bool> matches)
{
    m_queues[email].checking = false;
    // A client gone before its answer learns nothing from it: it counts neither way.
    Result result{Result::Outcome::busy, std::nullopt, 0};
    if (matches && !Requester::hasGone(pending.client)) {
        std::optional<AccountStore::User> current = *matches ? m_store.userById(userId) : std::nullopt;
        if (current) {
            // The count starts afresh, and nobody keeps a turn from the waits before.
            m_failures.remove(email);
            std::erase_if(m_turns, [&email](const auto &entry) { return entry.second.email == email; });
            result = {Result::Outcome::matched, current, 0};
        } else {
            recordFailure(email, m_now());
            result = {Result::Outcome::refused, std::nullopt, 0};
        }
    }
    pending.done(result);
    runQueue(email);
}

} // namespace qorvel::server
