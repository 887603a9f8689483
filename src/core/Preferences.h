#pragma once

#include "core/UserDefaults.h"

#include <QLatin1StringView>
#include <QStringList>

#include <limits>
#include <optional>

namespace qorvel {

// One typed entry per stored preference. `read` gives the default when the key is absent or holds
// another type, and clamps numbers to the entry's limits; `stored` gives what is there, unclamped,
// for the few readers whose default is not a constant. Writes keep the store's typed form.

struct BoolPreference {
    QLatin1StringView key;
    bool fallback;

    std::optional<bool> stored(const UserDefaults &defaults) const { return defaults.boolValue(key); }
    // Anything at all under the key, a value of another type included.
    bool isStored(const UserDefaults &defaults) const { return defaults.contains(key); }
    bool read(const UserDefaults &defaults) const { return stored(defaults).value_or(fallback); }
    void write(UserDefaults &defaults, bool value) const { defaults.setBool(key, value); }
    void remove(UserDefaults &defaults) const { defaults.remove(key); }
};

struct IntegerPreference {
    QLatin1StringView key;
    qint64 fallback;
    qint64 minimum = std::numeric_limits<qint64>::min();
    qint64 maximum = std::numeric_limits<qint64>::max();

    std::optional<qint64> stored(const UserDefaults &defaults) const { return defaults.integer(key); }
    qint64 read(const UserDefaults &defaults) const;
    void write(UserDefaults &defaults, qint64 value) const { defaults.setInteger(key, value); }
};

// A stored 0 or a non-finite number counts as unset, as an absent number reads as 0 on the Mac.
// A settings control may show its own value while unset and offer a narrower range than a read
// accepts from a hand-edited file.
struct DoublePreference {
    QLatin1StringView key;
    double fallback;
    double minimum;
    double maximum;
    double shownWhenUnset;
    int controlMinimum;
    int controlMaximum;

    // Integers count too, as a stored number would.
    std::optional<double> stored(const UserDefaults &defaults) const { return defaults.doubleValue(key); }
    double read(const UserDefaults &defaults) const { return clamped(stored(defaults)); }
    double clamped(std::optional<double> stored) const;
    void write(UserDefaults &defaults, double value) const { defaults.setDouble(key, value); }
};

// Raw text; what it means (a mode, a model, a shortcut's JSON) is parsed by its model type.
struct StringPreference {
    QLatin1StringView key;
    QLatin1StringView fallback;

    std::optional<QString> stored(const UserDefaults &defaults) const { return defaults.string(key); }
    QString read(const UserDefaults &defaults) const { return stored(defaults).value_or(QString(fallback)); }
    void write(UserDefaults &defaults, const QString &value) const { defaults.setString(key, value); }
    void remove(UserDefaults &defaults) const { defaults.remove(key); }
};

// Bytes with no default: absent reads as nothing.
struct DataPreference {
    QLatin1StringView key;

    std::optional<QByteArray> read(const UserDefaults &defaults) const { return defaults.data(key); }
    void write(UserDefaults &defaults, const QByteArray &value) const { defaults.setData(key, value); }
    bool isStored(const UserDefaults &defaults) const { return defaults.contains(key); }
    void remove(UserDefaults &defaults) const { defaults.remove(key); }
};

// An array of strings, at most `maximumCount` of them; other elements are skipped.
struct StringListPreference {
    QLatin1StringView key;
    qsizetype maximumCount;

    QStringList read(const UserDefaults &defaults) const;
    void write(UserDefaults &defaults, const QStringList &value) const;
};

// A key an earlier version wrote; it is only ever removed.
struct RetiredPreference {
    QLatin1StringView key;

    void remove(UserDefaults &defaults) const { defaults.remove(key); }
};

// Every preference the application stores: kind(name, key, default[, limits]). A new entry is one
// line here; `Preferences::forEach` and the table's test pick it up.
#define QORVEL_PREFERENCE_TABLE(BOOL, INTEGER, DOUBLE, STRING, DATA, STRING_LIST, RETIRED)                       \
    /* General settings */                                                                                       \
    BOOL(showMenuBarIcon, "showMenuBarIcon", true)                                                               \
    BOOL(showDockIcon, "showDockIcon", false)                                                                    \
    BOOL(autoCorrect, "autoCorrect", true)                                                                       \
    BOOL(showNotifications, "showNotifications", true)                                                           \
    /* The toast reads 3.5 s when unset and clamps; settings shows 3 s then and offers 1-60 s. */               \
    DOUBLE(correctionPreviewDuration, "correctionPreviewDuration", 3.5, 1.2, 3600, 3.0, 1, 60)                  \
    STRING(compactCorrectionPresentation, "compactCorrectionPresentation", "notch")                              \
    STRING(cloudModel, "qorvelCloudModel", "very_very_fast")                                                     \
    STRING(correctionWritingMode, "qorvelCorrectionWritingMode", "proofread")                                    \
    STRING(correctionLanguage, "qorvelCorrectionLanguage", "auto")                                               \
    STRING(physicalKeyboardLayout, "physicalKeyboardLayout", "automatic")                                        \
    BOOL(showExperimentalFeatures, "showExperimentalFeatures", false)                                            \
    BOOL(saveCorrectionHistory, "saveCorrectionHistory", true)                                                   \
    /* Empty: the region's currency. */                                                                          \
    STRING(paymentCurrency, "qorvelPaymentCurrency", "")                                                         \
    /* Unset: the bundle's value. */                                                                             \
    BOOL(updaterAutomaticChecks, "SUEnableAutomaticChecks", false)                                               \
    BOOL(updaterAutomaticDownloads, "SUAutomaticallyUpdate", false)                                              \
    /* Shortcuts: a trigger is JSON, empty for none; the legacy key holds a key's name. */                       \
    STRING(correctionTriggerPreference, "correctionTriggerPreference", "")                                       \
    STRING(correctionTriggerKey, "correctionTriggerKey", "")                                                     \
    STRING(correctionTriggerActivation, "correctionTriggerActivation", "singlePress")                            \
    STRING(alternateCorrectionTriggerPreference, "alternateCorrectionTriggerPreference", "")                     \
    STRING(alternateCorrectionTriggerActivation, "alternateCorrectionTriggerActivation", "singlePress")          \
    /* One key for both modes: hold for the main one, double tap for the other. */                              \
    BOOL(experimentalHoldAndDoubleTap, "experimentalHoldAndDoubleTap", false)                                    \
    /* Bookkeeping */                                                                                            \
    INTEGER(onboardingCompletedVersion, "qorvelOnboardingCompletedVersion", 0)                                   \
    STRING(updaterSkippedVersion, "SUSkippedVersion", "")                                                        \
    STRING(updaterLastCheckTime, "SULastCheckTime", "")                                                          \
    STRING_LIST(chromiumAccessibilityPrewarmApps, "chromiumAccessibilityPrewarmApps", 32)                        \
    DATA(trackedPaymentOrder, "qorvelTrackedPaymentOrderV1")                                                     \
    STRING(installationID, "qorvelInstallationID", "")                                                           \
    /* Set while a cleared session's keyring item could not be deleted: a load deletes it first. */           \
    BOOL(sessionClearPending, "qorvelSessionClearPending", false)                                                \
    BOOL(cloudConfigured, "qorvelCloudConfigured", false)                                                        \
    BOOL(cloudFastDefaultMigrationApplied, "qorvelCloudFastDefaultMigrationApplied", false)                      \
    STRING(correctionEngine, "correctionEngine", "cloudFast")                                                    \
    /* Earlier versions' data, read once and removed; a session key also names the keyring entry. */             \
    DATA(legacyAuthSession, "qorvelSupabaseAuthSession")                                                         \
    DATA(legacySelfHostedAuthSession, "qorvelSelfHostedSupabaseAuthSession")                                     \
    DATA(legacyCorrectionHistory, "qorvelCorrectionHistory")                                                     \
    RETIRED(cloudEndpoint, "qorvelCloudEndpoint")                                                                \
    RETIRED(localEngineEnabled, "localEngineEnabled")                                                            \
    RETIRED(automaticLocalFallback, "automaticLocalFallback")

namespace Preferences {

#define QORVEL_BOOL(name, key, ...) inline constexpr BoolPreference name{QLatin1StringView(key), __VA_ARGS__};
#define QORVEL_INTEGER(name, key, ...) inline constexpr IntegerPreference name{QLatin1StringView(key), __VA_ARGS__};
#define QORVEL_DOUBLE(name, key, ...) inline constexpr DoublePreference name{QLatin1StringView(key), __VA_ARGS__};
#define QORVEL_STRING(name, key, fallback)                                                                      \
    inline constexpr StringPreference name{QLatin1StringView(key), QLatin1StringView(fallback)};
#define QORVEL_DATA(name, key) inline constexpr DataPreference name{QLatin1StringView(key)};
#define QORVEL_STRING_LIST(name, key, ...)                                                                       \
    inline constexpr StringListPreference name{QLatin1StringView(key), __VA_ARGS__};
#define QORVEL_RETIRED(name, key) inline constexpr RetiredPreference name{QLatin1StringView(key)};
QORVEL_PREFERENCE_TABLE(QORVEL_BOOL, QORVEL_INTEGER, QORVEL_DOUBLE, QORVEL_STRING, QORVEL_DATA, QORVEL_STRING_LIST,
                        QORVEL_RETIRED)
#undef QORVEL_BOOL
#undef QORVEL_INTEGER
#undef QORVEL_DOUBLE
#undef QORVEL_STRING
#undef QORVEL_DATA
#undef QORVEL_STRING_LIST
#undef QORVEL_RETIRED

// Calls `visit(entry)` for every entry of the table, in its order.
template <class Visit>
void forEach(Visit &&visit)
{
#define QORVEL_VISIT(name, ...) visit(name);
    QORVEL_PREFERENCE_TABLE(QORVEL_VISIT, QORVEL_VISIT, QORVEL_VISIT, QORVEL_VISIT, QORVEL_VISIT, QORVEL_VISIT,
                            QORVEL_VISIT)
#undef QORVEL_VISIT
}

} // namespace Preferences

} // namespace qorvel
