#include "correction/trigger/CorrectionShortcutPreferences.h"

#include "core/UserDefaults.h"
#include "model/KeyboardPreferenceKeys.h"

namespace qorvel::CorrectionShortcutPreferences {

namespace {
QString stringOrEmpty(const UserDefaults &defaults, QLatin1StringView key)
{
    return defaults.string(key).value_or(QString());
}
} // namespace

QList<CorrectionShortcutBinding> bindings(const UserDefaults &defaults)
{
    using namespace KeyboardPreferenceKeys;
    const auto mainTrigger = CorrectionTriggerPreference::storedValue(
        stringOrEmpty(defaults, correctionTriggerPreference), stringOrEmpty(defaults, correctionTriggerKey));
    QList<CorrectionShortcutBinding> result{
        {CorrectionShortcutAction::primary, mainTrigger,
         CorrectionTriggerActivation::storedValue(stringOrEmpty(defaults, correctionTriggerActivation))}};
    // A second trigger on the main trigger's key could never be told apart: it is dropped.
    if (const auto second = alternate(defaults); second && !conflicts(*second, mainTrigger))
        result.append({CorrectionShortcutAction::alternate, *second,
                       CorrectionTriggerActivation::storedValue(
                           stringOrEmpty(defaults, alternateCorrectionTriggerActivation))});
    return result;
}

std::optional<CorrectionTriggerPreference> alternate(const UserDefaults &defaults)
{
    return CorrectionTriggerPreference::fromStorageValue(
        stringOrEmpty(defaults, KeyboardPreferenceKeys::alternateCorrectionTriggerPreference));
}

bool conflicts(const CorrectionTriggerPreference &a, const CorrectionTriggerPreference &b)
{
    return a.keyCode == b.keyCode;
}

bool usesHoldAndDoubleTap(const UserDefaults &defaults)
{
    return defaults.boolValue(KeyboardPreferenceKeys::experimentalHoldAndDoubleTap).value_or(false);
}

} // namespace qorvel::CorrectionShortcutPreferences
