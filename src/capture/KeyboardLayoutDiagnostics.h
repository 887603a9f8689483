#pragma once

#include "platform/KeyboardLayout.h"
#include "platform/SecureInput.h"

#include <QString>

#include <optional>

namespace qorvel {

// The two keyboard facts that diagnostic events report.
class KeyboardLayoutDiagnostics {
public:
    // The label of the current layout's identifier; absent when no layout can be read.
    static std::optional<QString> currentIdentifier(KeyboardLayout &layout);
    // The system's own layouts ("xkb.…") as they are; anything else as "third_party".
    static QString label(const QString &identifier);
    static bool isSecureInputActive(SecureInput &input);
};

} // namespace qorvel
