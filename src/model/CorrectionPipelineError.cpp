#include "model/CorrectionPipelineError.h"

namespace qorvel {

CorrectionPipelineError CorrectionPipelineError::partial(std::exception_ptr underlying, int completed,
                                                         std::optional<double> chargedCredits)
{
    CorrectionPipelineError error(Kind::partial);
    error.m_underlying = std::move(underlying);
    error.m_completed = completed;
    error.m_chargedCredits = chargedCredits;
    return error;
}

CorrectionPipelineError CorrectionPipelineError::unavailable()
{
    return CorrectionPipelineError(Kind::unavailable);
}

const char *CorrectionPipelineError::what() const noexcept
{
    return m_kind == Kind::partial ? "correction partially completed" : "correction unavailable";
}

} // namespace qorvel
