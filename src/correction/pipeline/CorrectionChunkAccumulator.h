#pragma once

#include <QString>

#include <optional>

namespace qorvel {

// Joins the chunks of one run: unchanged blank chunks as they are, corrected chunks inside their
// own boundary whitespace.
class CorrectionChunkAccumulator {
public:
    void appendUnchanged(const QString &chunk);
    void appendCorrection(const QString &correction, const QString &chunk);
    // The joined text, or none when no chunk was corrected.
    std::optional<QString> finalizedCorrection() const;

private:
    QString m_combinedCorrection;
    bool m_receivedCorrection = false;
};

} // namespace qorvel
