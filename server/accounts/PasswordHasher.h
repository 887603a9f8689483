#pragma once

#include "server/support/WorkerPool.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>

namespace qorvel::server {

// Password hashing off the service's thread: a wrong password costs one scrypt, and clients guessing
// at once must not hold up anybody else's request. The queue is shared fairly: a connection has one
// request at a time, so it holds at most one hash, and the queue has room for one for every
// connection the server keeps; a hash for a connection that has gone by its turn is not computed.
// Answers come back on this object's thread.
class PasswordHasher : public QObject {
    Q_OBJECT
public:
    explicit PasswordHasher(int threads, QObject *parent = nullptr);
    ~PasswordHasher() override;

    // Whether another hash can be queued now; when it cannot, callers refuse the request as busy.
    bool hasRoom() const;
    enum class Verdict { matches, differs, notChecked /* its connection had gone */ };
    // Checks `password` against `stored`. An empty or unreadable hash (an unknown address, an account
    // without a password) is checked against a decoy, so every check costs the same. False, and no
    // call, when the queue is full.
    bool verify(const QString &password, const QString &stored, std::function<void(Verdict verdict)> done);
    // A new hash of `password`, empty when hashing failed or its connection had gone. False, and no
    // call, when the queue is full.
    bool hash(const QString &password, std::function<void(const QString &hash)> done);
    // Password hashes computed so far (one per check and per new hash).
    quint64 hashesComputed() const { return m_computed.load(); }

    static constexpr int MaxQueued = 256; // the connections an HttpServer keeps

private:
    struct NoContext {};
    std::atomic<quint64> m_computed = 0;
    WorkerPool<NoContext> m_pool;
};

} // namespace qorvel::server
