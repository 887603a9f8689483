#include "server/accounts/PasswordHasher.h"

#include "server/support/Crypto.h"
#include "server/support/Requester.h"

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

bool PasswordHasher::verify(const QString &password, const QString &stored, std::function<void(Verdict)> done)
{
    const QString checked = isUsableHash(stored) ? stored : DecoyHash;
    const bool real = checked == stored;
    return m_pool.submit([this, password, checked, real, requester = Requester::current(),
                          done = std::move(done)](NoContext &) {
        Verdict verdict = Verdict::notChecked;
        if (!Requester::hasGone(requester)) {
            m_computed.fetch_add(1);
            verdict = Crypto::verifyPassword(password, checked) && real ? Verdict::matches : Verdict::differs;
        }
        QMetaObject::invokeMethod(this, [done, verdict] { done(verdict); }, Qt::QueuedConnection);
    });
}

bool PasswordHasher::hash(const QString &password, std::function<void(const QString &)> done)
{
    return m_pool.submit([this, password, requester = Requester::current(), done = std::move(done)](NoContext &) {
        QString hashed;
        if (!Requester::hasGone(requester)) {
            m_computed.fetch_add(1);
            hashed = Crypto::hashPassword(password);
        }
        QMetaObject::invokeMethod(this, [done, hashed] { done(hashed); }, Qt::QueuedConnection);
    });
}

} // namespace qorvel::server
