#pragma once

#include <QString>

#include <optional>

namespace qorvel {

// What to do when a whole-field copy came back blank or not as expected.
class FullFieldCopyRetryPolicy {
public:
    enum class RecoveryAction {
        none,      // keep the first copy
        retryCopy, // copy again
        reselect,  // select all again, then copy
    };

    static RecoveryAction recoveryAction(const std::optional<QString> &firstCopy,
                                         const std::optional<QString> &expectedText);
};

} // namespace qorvel
