#include "cloud/UnansweredCorrectionRequests.h"

#include "core/Clock.h"

#include <QCryptographicHash>

namespace qorvel {

UnansweredCorrectionRequests::UnansweredCorrectionRequests(const UptimeClock &clock) : m_clock(clock) {}

QByteArray UnansweredCorrectionRequests::key(const QString &userId, const QString &text,
                                             const CorrectionPipelineConfiguration &configuration)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Each field with its length first, so that no two different sets of fields read alike.
    const auto add = [&hash](const QString &field) {
        const QByteArray bytes = field.toUtf8();
        const qint64 size = bytes.size();
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(&size), sizeof size));
        hash.addData(bytes);
    };
    add(userId);
    add(configuration.cloudModel.rawValue());
    add(configuration.writingMode.rawValue());
    add(configuration.language.rawValue());
    add(text);
    return hash.result();
}

void UnansweredCorrectionRequests::dropExpired()
{
    const double now = m_clock.now();
    m_entries.removeIf([now](const Entry &entry) { return !(now < entry.expiresAt); });
}

std::optional<CorrectionRequestIdentity>
UnansweredCorrectionRequests::take(const QString &userId, const QString &text,
                                   const CorrectionPipelineConfiguration &configuration)
{
    dropExpired();
    const QByteArray wanted = key(userId, text, configuration);
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).key == wanted)
            return m_entries.takeAt(i).identity;
    }
    return std::nullopt;
}

void UnansweredCorrectionRequests::remember(const QString &userId, const QString &text,
                                            const CorrectionPipelineConfiguration &configuration,
                                            const CorrectionRequestIdentity &identity)
{
    dropExpired();
    Entry entry{key(userId, text, configuration), identity, m_clock.now() + retentionSeconds};
    // One identity per correction: a newer one for the same text replaces the older.
    m_entries.removeIf([&entry](const Entry &kept) { return kept.key == entry.key; });
    while (m_entries.size() >= capacity)
        m_entries.removeFirst();
    m_entries.append(std::move(entry));
}

} // namespace qorvel
