#pragma once

#include "model/CorrectionShortcutAction.h"
#include "model/CorrectionTriggerActivation.h"
#include "model/CorrectionTriggerPreference.h"

namespace qorvel {

// One shortcut the user configured: which action, on which key, fired how.
struct CorrectionShortcutBinding {
    CorrectionShortcutAction action = CorrectionShortcutAction::primary;
    CorrectionTriggerPreference trigger;
    CorrectionTriggerActivation activation;

    bool operator==(const CorrectionShortcutBinding &other) const
    {
        return action == other.action && trigger == other.trigger && activation == other.activation;
    }
};

} // namespace qorvel
