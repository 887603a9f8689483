#pragma once

#include <QString>

namespace qorvel {

// The service's proof that a Google verification started for this account.
struct QorvelReauthenticationProof {
    // Exactly 43 characters of A-Z, a-z, 0-9, "-" and "_".
    static bool isValid(const QString &proof);
};

} // namespace qorvel
