#pragma once

#include <QString>

#include <optional>

namespace qorvel {

// A code typed from an authenticator app.
struct QorvelAuthenticatorCode {
    // Without surrounding whitespace, when exactly six ASCII digits remain; else none.
    static std::optional<QString> normalized(const QString &typed);
};

} // namespace qorvel
