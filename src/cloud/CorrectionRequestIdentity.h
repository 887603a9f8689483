#pragma once

#include <QString>

#include <exception>

namespace qorvel {

class SecureRandom;

// The secure random generator failed, so no identity could be made.
class CorrectionRequestIdentityError : public std::exception {
public:
    const char *what() const noexcept override { return "secure random unavailable"; }
};

// The identity of one correction call, made once and sent unchanged with every send of the call, so
// the service recognises a repeat and charges it once.
struct CorrectionRequestIdentity {
    // A random UUID, lower case, 36 characters: "correctionId" and "X-Qorvel-Request-ID".
    QString correctionId;
    // 32 random bytes in URL-safe Base64 without padding (43 characters). Never stored, logged or shown.
    QString recoveryKey;

    // Throws CorrectionRequestIdentityError when `random` fails.
    static CorrectionRequestIdentity make(SecureRandom &random);
};

} // namespace qorvel
