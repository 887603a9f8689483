#pragma once

#include <exception>

namespace qorvel {

// The text chunker's refusal. Declared with the shared models so that the cloud client can map it
// to its diagnostic cause without depending on the correction engine.
class CorrectionChunkingError : public std::exception {
public:
    enum class Kind {
        // One character (grapheme cluster) is longer than the chunk limit.
        characterExceedsLimit,
    };

    explicit CorrectionChunkingError(Kind kind = Kind::characterExceedsLimit) : m_kind(kind) {}

    Kind kind() const { return m_kind; }
    const char *what() const noexcept override { return "character exceeds chunk limit"; }

private:
    Kind m_kind;
};

} // namespace qorvel
