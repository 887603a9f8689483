#include "correction/pipeline/CorrectionChunkAccumulator.h"

#include "model/CorrectionTextIntegrity.h"

namespace qorvel {

void CorrectionChunkAccumulator::appendUnchanged(const QString &chunk) { m_combinedCorrection.append(chunk); }

void CorrectionChunkAccumulator::appendCorrection(const QString &correction, const QString &chunk)
{
    m_combinedCorrection.append(CorrectionTextIntegrity::preservingBoundaryWhitespace(correction, chunk));
    m_receivedCorrection = true;
}

std::optional<QString> CorrectionChunkAccumulator::finalizedCorrection() const
{
    if (!m_receivedCorrection)
        return std::nullopt;
    return m_combinedCorrection;
}

} // namespace qorvel
