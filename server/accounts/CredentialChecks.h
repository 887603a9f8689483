#pragma once

#include "server/http/HttpMessage.h"
#include "server/storage/AccountStore.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace qorvel::server {

class PasswordHasher;

// An address and password, checked the same way by every password sign-in: one check at a time per
// address, each failure for the address beyond the first few making the next check wait longer (1,
// 2, 4 ... seconds, at most MaxDelaySeconds), so that guesses are slowed without ever locking the
// owner out; and one
// password hash for every kind of account (unknown, Google only, unconfirmed, wrong or right
// password), so that its time tells nothing.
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
    struct Failures {
        int count = 0;
        qint64 last = 0;
    };
    int throttleWait(const QString &email, qint64 now);
    void recordFailure(const QString &email, qint64 now);

    AccountStore &m_store;
    PasswordHasher &m_passwords;
    std::function<qint64()> m_now;
    // Failed password checks in a row per address; bounded.
    QHash<QString, Failures> m_failures;
    QHash<QString, int> m_checking; // password checks under way per address; bounded by the queue
    static constexpr int MaxTrackedAddresses = 10000;
};

} // namespace qorvel::server
