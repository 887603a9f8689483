#pragma once

#include "server/http/HttpMessage.h"
#include "server/storage/AccountStore.h"

#include <QHash>
#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace qorvel::server {

class PasswordHasher;

// An address and password, checked the same way by every password sign-in, with one password hash for
// every kind of account (unknown, Google only, unconfirmed, wrong or right password), so that its time
// tells nothing.
//
// Guesses are slowed without ever locking the owner out. Checks of an address are made one at a time,
// each after the outcome of the one before, and each failure beyond the first few makes the address
// wait longer before its next check (1, 2, 4 ... seconds, at most MaxDelaySeconds). A client told to
// wait keeps the opening it was told of: when it comes back, on the same connection, its check is made
// however many other clients have asked meanwhile, so a guesser that never stops cannot take the
// owner's turn. A check whose client has gone before its answer counts neither way.
class CredentialChecks {
public:
    CredentialChecks(AccountStore &store, PasswordHasher &passwords, std::function<qint64()> now);

    struct Result {
        enum class Outcome { matched, refused, throttled, busy } outcome = Outcome::refused;
        std::optional<AccountStore::User> user; // when matched
        int retryAfterSeconds = 0;              // when throttled
        // The endpoint's answer to anything but a match: `whenRefused` for a wrong address or password.
        std::optional<JsonReply> refusal(const JsonReply &whenRefused) const;
    };
    // `done` is called once, at once or when the password's hash is checked, on the service's thread.
    // The client is the connection whose request is being handled.
    void check(const QString &email, const QString &password, std::function<void(const Result &result)> done);

    // The answers of a throttled and of a busy check.
    static JsonReply throttled(int retryAfterSeconds);
    static JsonReply busy();
    // The wait before the next check of an address after `failures` failures in a row.
    static int delaySeconds(int failures);
    static constexpr int FreeFailures = 3; // a typo or two costs no wait
    static constexpr int MaxDelaySeconds = 30;
    // Failures older than this are forgotten.
    static constexpr qint64 ForgetAfterSeconds = 900;

private:
    using Client = std::weak_ptr<const void>;
    struct Failures {
        int count = 0;
        qint64 last = 0;
    };
    struct Pending {
        Client client;
        QString password;
        std::function<void(const Result &)> done;
    };
    // The checks of one address: the one under way and those waiting for its outcome, in order.
    struct Queue {
        bool checking = false;
        bool draining = false;
        std::deque<Pending> waiting;
    };
    // The opening a client was told to wait for.
    struct Turn {
        QString email;
        qint64 opening = 0;
    };

    // Seconds `client` must still wait before a check of `email`; 0 when it may be checked now.
    int throttleWait(const QString &email, const Client &client, qint64 now);
    void recordFailure(const QString &email, qint64 now);
    // Takes the waiting checks of `email` in turn until one is under way or none is left.
    void runQueue(const QString &email);
    void start(const QString &email, Pending pending);
    // `matches`: none when the hash was skipped, its client having gone by its turn.
    void finish(const QString &email, const QString &userId, const Pending &pending, std::optional<bool> matches);

    AccountStore &m_store;
    PasswordHasher &m_passwords;
    std::function<qint64()> m_now;
    // Failed password checks in a row per address; bounded.
    QHash<QString, Failures> m_failures;
    // Per address with a check under way; each waiting check is a connection's one request, so they
    // are bounded by the connections, and by MaxWaiting besides.
    QHash<QString, Queue> m_queues;
    // One per client told to wait (its latest address); those of gone clients are dropped as it grows.
    std::map<Client, Turn, std::owner_less<>> m_turns;
    static constexpr int MaxTrackedAddresses = 10000;
    static constexpr int MaxWaiting = 256;
    static constexpr std::size_t MaxTurns = 1024;
};

} // namespace qorvel::server
