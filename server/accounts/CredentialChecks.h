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

// An address and password, checked the same way by every password sign-in: refused for a while after
// too many failures for the address, and one password hash for every kind of account (unknown, Google
// only, unconfirmed, wrong or right password), so that its time tells nothing.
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
    static constexpr int MaxFailedSignIns = 10;       // per address within the window
    static constexpr qint64 FailureWindowSeconds = 300;

private:
    int throttleWait(const QString &email, qint64 now);
    void recordFailure(const QString &email, qint64 now);

    AccountStore &m_store;
    PasswordHasher &m_passwords;
    std::function<qint64()> m_now;
    // Failed password sign-ins per address within the window, oldest first; bounded.
    QHash<QString, QList<qint64>> m_failures;
    QHash<QString, int> m_checking; // password checks under way per address; bounded by the queue
    static constexpr int MaxTrackedAddresses = 10000;
};

} // namespace qorvel::server
