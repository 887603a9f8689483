#pragma once

#include <QString>

#include <optional>

namespace qorvel::server {

class ServiceDatabase;

// The credits: a ledger in millionths of a credit, so sums stay exact, the balance it keeps, and the
// charge of every paid correction id.
class CreditStore {
public:
    explicit CreditStore(ServiceDatabase &database) : m_db(database) {}

    // An entry with the same user, reason and reference as an earlier one is refused (returns false):
    // grants and charges happen once.
    bool addLedgerEntry(const QString &userId, qint64 microCredits, const QString &reason,
                        const QString &reference, qint64 now);
    bool hasLedgerEntry(const QString &userId, const QString &reason, const QString &reference) const;
    // Kept up to date with every ledger entry, so reading it costs the same however long the ledger.
    qint64 balanceMicroCredits(const QString &userId) const;

    // The free credits of a new account, granted once per account; true when the account has them.
    bool grantFreeCredits(const QString &userId, qint64 now);
    static constexpr qint64 FreeCreditsMicro = 2'000'000; // the $2 promised for a confirmed address

    // What a paid correction id was paid for: the digest of its recovery key and of its request.
    struct CorrectionCharge {
        QString recoveryKeyHash;
        QString requestDigest;
        qint64 microCredits = 0;
    };
    std::optional<CorrectionCharge> correctionCharge(const QString &userId, const QString &correctionId) const;
    enum class ChargeOutcome { charged, alreadyCharged, failed };
    // Records the charge and takes the credits in one transaction; a correction id is charged once, ever.
    ChargeOutcome chargeCorrection(const QString &userId, const QString &correctionId, const CorrectionCharge &charge,
                                   qint64 now);

private:
    ServiceDatabase &m_db;
};

} // namespace qorvel::server
