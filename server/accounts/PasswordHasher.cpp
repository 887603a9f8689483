#include "server/accounts/PasswordHasher.h"

#include "server/support/Crypto.h"

#include <QMetaObject>

namespace qorvel::server {

namespace {

// Same cost parameters as every stored hash; no password hashes to its all-zero value.
const QString DecoyHash = QStringLiteral("scrypt$16384$8$1$ZGVjb3kgc2FsdCBmb3IgcW9y$AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");

bool isUsableHash(const QString &stored)
{
    return stored.startsWith(QLatin1String("scrypt$")) && stored.count(QLatin1Char('$')) == 5;
}

} // namespace

PasswordHasher::PasswordHasher(int threads, QObject *parent)
    : QObject(parent), m_pool(threads, MaxQueued, [] { return std::make_unique<NoContext>(); })
{
}

PasswordHasher::~PasswordHasher()
{
    // Answers still queued for this object are dropped with it.
    m_pool.stop();
}

bool PasswordHasher::hasRoom() const
{
    return m_pool.hasRoom();
}

bool PasswordHasher::verify(const QString &password, const QString &stored, std::function<void(bool)> done)
{
    const QString checked = isUsableHash(stored) ? stored : DecoyHash;
    const bool real = checked == stored;
    return m_pool.submit([this, password, checked, real, done = std::move(done)](NoContext &) {
        m_computed.fetch_add(1);
        const bool matches = Crypto::verifyPassword(password, checked) && real;
        QMetaObject::invokeMethod(this, [done, matches] { done(matches); }, Qt::QueuedConnection);
    });
}

bool PasswordHasher::hash(const QString &password, std::function<void(const QString &)> done)
{
    return m_pool.submit([this, password, done = std::move(done)](NoContext &) {
        m_computed.fetch_add(1);
        const QString hashed = Crypto::hashPassword(password);
        QMetaObject::invokeMethod(this, [done, hashed] { done(hashed); }, Qt::QueuedConnection);
    });
}

} // namespace qorvel::server
