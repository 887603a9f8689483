#include "correction/trigger/CorrectionShortcutPreferences.h"

#include "core/Preferences.h"

namespace qorvel::CorrectionShortcutPreferences {

CorrectionTriggerPreference mainTrigger(const UserDefaults &defaults)
{
    return CorrectionTriggerPreference::storedValue(
        Preferences::correctionTriggerPreference.read(defaults), Preferences::correctionTriggerKey.read(defaults));
}

CorrectionWritingMode mainWritingMode(const UserDefaults &defaults)
{
    return CorrectionWritingMode::current(defaults);
}

QList<CorrectionShortcutBinding> bindings(const UserDefaults &defaults)
{
    const auto main = mainTrigger(defaults);
    QList<CorrectionShortcutBinding> result{
        {CorrectionShortcutAction::primary, main,
         CorrectionTriggerActivation::storedValue(Preferences::correctionTriggerActivation.read(defaults))}};
    // A second trigger on the main trigger's key could never be told apart: it is dropped.
    if (const auto second = alternate(defaults); second && !conflicts(*second, main))
        result.append({CorrectionShortcutAction::alternate, *second,
                       CorrectionTriggerActivation::storedValue(
                           Preferences::alternateCorrectionTriggerActivation.read(defaults))});
    return result;
}

std::optional<CorrectionTriggerPreference> alternate(const UserDefaults &defaults)
{
    return CorrectionTriggerPreference::fromStorageValue(
        Preferences::alternateCorrectionTriggerPreference.read(defaults));
}

bool conflicts(const CorrectionTriggerPreference &a, const CorrectionTriggerPreference &b)
{
    return a.keyCode == b.keyCode;
}

bool usesHoldAndDoubleTap(const UserDefaults &defaults)
{
    return Preferences::experimentalHoldAndDoubleTap.read(defaults);
}

} // namespace qorvel::CorrectionShortcutPreferences
