#pragma once

#include <exception>
#include <optional>

namespace qorvel {

// Failure of the correction pipeline. Declared with the shared models so that the cloud client can
// map it to its diagnostic cause without depending on the correction engine.
class CorrectionPipelineError : public std::exception {
public:
    enum class Kind {
        // The run failed after some chunks had been corrected and kept for a retry.
        partial,
        // The provider returned no result for a chunk that has text.
        unavailable,
    };

    static CorrectionPipelineError partial(std::exception_ptr underlying, int completed,
                                           std::optional<double> chargedCredits);
    static CorrectionPipelineError unavailable();

    Kind kind() const { return m_kind; }
    // The failure that stopped the run (partial only).
    std::exception_ptr underlying() const { return m_underlying; }
    // The number of chunk results kept for a retry (partial only).
    int completed() const { return m_completed; }
    // The credits those kept results were charged, when every one of them reported a charge.
    std::optional<double> chargedCredits() const { return m_chargedCredits; }

    const char *what() const noexcept override;

private:
    explicit CorrectionPipelineError(Kind kind) : m_kind(kind) {}

    Kind m_kind;
    std::exception_ptr m_underlying;
    int m_completed = 0;
    std::optional<double> m_chargedCredits;
};

} // namespace qorvel
