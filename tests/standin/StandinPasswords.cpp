#include "StandinPasswords.h"

#include "StandinCrypto.h"

#include <QMetaObject>

namespace qorvel::standin {

namespace {

// Same cost parameters as every stored hash; no password hashes to its all-zero value.
const QString DecoyHash = QStringLiteral("scrypt$16384$8$1$ZGVjb3kgc2FsdCBmb3IgcW9y$AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");

bool isUsableHash(const QString &stored)
{
    return stored.startsWith(QLatin1String("scrypt$")) && stored.count(QLatin1Char('$')) == 5;
}

} // namespace

StandinPasswords::StandinPasswords(int threads, QObject *parent)
    : QObject(parent), m_pool(threads, MaxQueued, [] { return std::make_unique<NoContext>(); })
{
}

StandinPasswords::~StandinPasswords()
{
    // Answers still queued for this object are dropped with it.
    m_pool.stop();
}

bool StandinPasswords::hasRoom() const
{
    return m_pool.hasRoom();
}

bool StandinPasswords::verify(const QString &password, const QString &stored, std::function<void(bool)> done)
{
    const QString checked = isUsableHash(stored) ? stored : DecoyHash;
    const bool real = checked == stored;
    return m_pool.submit([this, password, checked, real, done = std::move(done)](NoContext &) {
        m_computed.fetch_add(1);
        const bool matches = StandinCrypto::verifyPassword(password, checked) && real;
        QMetaObject::invokeMethod(this, [done, matches] { done(matches); }, Qt::QueuedConnection);
    });
}

bool StandinPasswords::hash(const QString &password, std::function<void(const QString &)> done)
{
    return m_pool.submit([this, password, done = std::move(done)](NoContext &) {
        m_computed.fetch_add(1);
        const QString hashed = StandinCrypto::hashPassword(password);
        QMetaObject::invokeMethod(this, [done, hashed] { done(hashed); }, Qt::QueuedConnection);
    });
}

} // namespace qorvel::standin
