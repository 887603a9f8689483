#include "server/storage/CreditStore.h"

#include "server/storage/ServiceDatabase.h"

namespace qorvel::server {

bool CreditStore::addLedgerEntry(const QString &userId, qint64 microCredits, const QString &reason,
                                 const QString &reference, qint64 now)
{
    QSqlQuery query(m_db.connection());
    return m_db.run(query,
                    "INSERT INTO credit_ledger (user_id, micro_credits, reason, reference, created_at)"
                    " VALUES (?, ?, ?, ?, ?) ON CONFLICT (user_id, reason, reference) DO NOTHING",
                    {userId, microCredits, reason, reference, now})
           && query.numRowsAffected() == 1;
}

bool CreditStore::hasLedgerEntry(const QString &userId, const QString &reason, const QString &reference) const
{
    QSqlQuery query(m_db.connection());
    return m_db.run(query, "SELECT 1 FROM credit_ledger WHERE user_id = ? AND reason = ? AND reference = ?",
                    {userId, reason, reference})
           && query.next();
}

qint64 CreditStore::balanceMicroCredits(const QString &userId) const
{
    QSqlQuery query(m_db.connection());
    if (!m_db.run(query, "SELECT micro_credits FROM credit_balances WHERE user_id = ?", {userId}) || !query.next())
        return 0;
    return query.value(0).toLongLong();
}

bool CreditStore::grantFreeCredits(const QString &userId, qint64 now)
{
    // Once per account: the ledger refuses a second entry with the same reason and reference.
    const QString reason = QStringLiteral("email_confirmation_bonus");
    addLedgerEntry(userId, FreeCreditsMicro, reason, reason, now);
    return hasLedgerEntry(userId, reason, reason);
}

std::optional<CreditStore::CorrectionCharge> CreditStore::correctionCharge(const QString &userId,
                                                                         const QString &correctionId) const
{
    QSqlQuery query(m_db.connection());
    if (!m_db.run(query,
                  "SELECT recovery_key_hash, request_digest, micro_credits FROM correction_charges"
                  " WHERE user_id = ? AND correction_id = ?",
                  {userId, correctionId})
        || !query.next())
        return std::nullopt;
    return CorrectionCharge{query.value(0).toString(), query.value(1).toString(), query.value(2).toLongLong()};
}

CreditStore::ChargeOutcome CreditStore::chargeCorrection(const QString &userId, const QString &correctionId,
                                                         const CorrectionCharge &charge, qint64 now)
{
    if (!m_db.transaction())
        return ChargeOutcome::failed;
    QSqlQuery query(m_db.connection());
    if (!m_db.run(query,
                  "INSERT INTO correction_charges (user_id, correction_id, recovery_key_hash, request_digest, micro_credits,"
                  " created_at) VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (user_id, correction_id) DO NOTHING",
                  {userId, correctionId, charge.recoveryKeyHash, charge.requestDigest, charge.microCredits, now})) {
        m_db.rollback();
        return ChargeOutcome::failed;
    }
    if (query.numRowsAffected() != 1) {
        m_db.rollback();
        return ChargeOutcome::alreadyCharged;
    }
    // An id charged by an older service already has its ledger entry: it is not taken twice.
    addLedgerEntry(userId, -charge.microCredits, QStringLiteral("correction"), correctionId, now);
    if (!hasLedgerEntry(userId, QStringLiteral("correction"), correctionId) || !m_db.commit()) {
        m_db.rollback();
        return ChargeOutcome::failed;
    }
    return ChargeOutcome::charged;
}

} // namespace qorvel::server
