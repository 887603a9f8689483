#include "correction/preview/CorrectionPreviewSegment.h"

namespace qorvel {

bool CorrectionPreviewSegment::operator==(const CorrectionPreviewSegment &other) const
{
    if (isChanged != other.isChanged)
        return false;
    return text == other.text
        || text.normalized(QString::NormalizationForm_C) == other.text.normalized(QString::NormalizationForm_C);
}

} // namespace qorvel
