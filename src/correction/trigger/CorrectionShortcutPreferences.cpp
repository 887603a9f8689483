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

CorrectionTriggerPreference mainTrigger(const UserDefaults &defaults)
{
    return CorrectionTriggerPreference::storedValue(
        stringOrEmpty(defaults, KeyboardPreferenceKeys::correctionTriggerPreference),
        stringOrEmpty(defaults, KeyboardPreferenceKeys::correctionTriggerKey));
}

CorrectionWritingMode mainWritingMode(const UserDefaults &defaults)
{
    return CorrectionWritingMode::storedValue(defaults.string(CorrectionWritingMode::preferenceKey()));
}

QList<CorrectionShortcutBinding> bindings(const UserDefaults &defaults)
{
    using namespace KeyboardPreferenceKeys;
    const auto main = mainTrigger(defaults);
    QList<CorrectionShortcutBinding> result{
        {CorrectionShortcutAction::primary, main,
         CorrectionTriggerActivation::storedValue(stringOrEmpty(defaults, correctionTriggerActivation))}};
    // A second trigger on the main trigger's key could never be told apart: it is dropped.
    if (const auto second = alternate(defaults); second && !conflicts(*second, main))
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
