#pragma once

#include <QString>

namespace qorvel::SparkleVersionComparator {

// Orders build versions as the appcast format does: runs of digits compare as numbers, runs of
// other characters as text, and a trailing text run marks a pre-release ("1.5b2" < "1.5" < "1.5.1").
// Negative when `a` is older than `b`, 0 when equal, positive when newer.
int compare(const QString &a, const QString &b);

} // namespace qorvel::SparkleVersionComparator
