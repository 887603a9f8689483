#pragma once

namespace qorvel {

// What the correction engine is doing, for the status icon.
enum class CorrectionStatus { idle, processing, success, error };

} // namespace qorvel
