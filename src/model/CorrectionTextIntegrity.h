#pragma once

#include <QString>

namespace qorvel {

// Keeps a correction from changing the whitespace around the text it replaces, and from replacing a
// text with nothing. Pure functions; they never fail.
class CorrectionTextIntegrity {
public:
    CorrectionTextIntegrity() = delete;

    // The original's own leading and trailing whitespace around the correction trimmed of whitespace
    // and newlines. A blank or empty original comes back unchanged, whatever the correction.
    static QString preservingBoundaryWhitespace(const QString &corrected, const QString &original);

    // preservingBoundaryWhitespace, or the original itself when that would leave nothing but
    // whitespace.
    static QString normalizedCorrection(const QString &corrected, const QString &original);

    // Texts are the same when they are canonically equivalent; whitespace and letter case count.
    static bool isEquivalent(const QString &a, const QString &b);
};

} // namespace qorvel
