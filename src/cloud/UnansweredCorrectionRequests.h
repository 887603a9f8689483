#pragma once

#include "cloud/CorrectionRequestIdentity.h"
#include "model/CorrectionPipelineConfiguration.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace qorvel {

class UptimeClock;

// The identities of correction requests that ended without the correction reaching us: the deadline
// passed, the connection was lost, the service went away or answered that it was still working. The
// service may have charged such a request (it charges once its reply has left, and a slow proxy or a
// restart can lose that reply), and it charges an identity once, ever: the same correction asked for
// again under the same identity is answered from its ledger. So the next request of the same user for
// the same text in the same configuration takes the identity back instead of a new one.
//
// Held in memory only, never written: a recovery key is a secret. Bounded by `capacity` and by
// `retentionSeconds`, the time for which the pipeline also keeps a paid correction for a retry; a
// press later than that is a new correction to the user. The client clears them when the sign-in
// they were sent under ends. Main thread only.
class UnansweredCorrectionRequests {
public:
    // A correction that fails stops at its first unanswered chunk, so each failed press leaves one
    // identity: enough for every field the user may retry in turn.
    static constexpr int capacity = 16;
    static constexpr double retentionSeconds = 600;

    explicit UnansweredCorrectionRequests(const UptimeClock &clock);

    // The identity of an unanswered request of `userId` for `text` in `configuration`, taken out (one
    // request at a time carries it; a failure puts it back); none when there is none, or it expired.
    std::optional<CorrectionRequestIdentity> take(const QString &userId, const QString &text,
                                                  const CorrectionPipelineConfiguration &configuration);
    // Keeps `identity` for the next request of the same correction, in place of the oldest one when full.
    void remember(const QString &userId, const QString &text, const CorrectionPipelineConfiguration &configuration,
                  const CorrectionRequestIdentity &identity);
    void clear() { m_entries.clear(); }

private:
    struct Entry {
        QByteArray key;
        CorrectionRequestIdentity identity;
        double expiresAt = 0;
    };

    // A digest, so that no user text outlives its request here.
    static QByteArray key(const QString &userId, const QString &text,
                          const CorrectionPipelineConfiguration &configuration);
    void dropExpired();

    const UptimeClock &m_clock;
    QList<Entry> m_entries; // oldest first
};

} // namespace qorvel
