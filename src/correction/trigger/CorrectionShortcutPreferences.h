#pragma once

#include "correction/trigger/CorrectionShortcutBinding.h"
#include "model/CorrectionWritingMode.h"

#include <QList>

#include <optional>

namespace qorvel {

class UserDefaults;

// The configured shortcuts as the detectors need them.
namespace CorrectionShortcutPreferences {

// The main trigger: its JSON, else the legacy key's raw value, else the default trigger.
CorrectionTriggerPreference mainTrigger(const UserDefaults &defaults);
// The main shortcut's writing mode; the second shortcut corrects with the other one.
CorrectionWritingMode mainWritingMode(const UserDefaults &defaults);
// The main binding, then the second one when it is set and on another key.
QList<CorrectionShortcutBinding> bindings(const UserDefaults &defaults);
// The second trigger; absent, empty or unreadable JSON means none (there is no legacy fallback).
std::optional<CorrectionTriggerPreference> alternate(const UserDefaults &defaults);
// Two triggers on one key code conflict, whatever their kinds.
bool conflicts(const CorrectionTriggerPreference &a, const CorrectionTriggerPreference &b);
bool usesHoldAndDoubleTap(const UserDefaults &defaults);

} // namespace CorrectionShortcutPreferences

} // namespace qorvel
