#pragma once

#include <QString>

namespace qorvel {

// A run of the corrected text and whether the correction introduced or altered it.
struct CorrectionPreviewSegment {
    QString text;
    bool isChanged = false;

    // Texts compare as canonically equivalent strings.
    bool operator==(const CorrectionPreviewSegment &other) const;
};

} // namespace qorvel
