#pragma once

#include "ui/QorvelPalette.h"

#include <QString>

#include <optional>

namespace qorvel {

// The rules that turn the services' state into what the settings window and the tray popover show.
// Pure functions, so that every case is a row of a table test.

// The state the popover reads from the account, cloud and connectivity services.
struct MenuBarState {
    bool isSignedIn = false;
    // Available credits of the loaded account; none while no account is loaded.
    std::optional<double> availableCredits;
    bool hasLoadingError = false;
    bool isOnline = true;
    bool isCloudConfigured = true;
    // The input permission (the session's accessibility switch): without it the key corrects nothing.
    bool isInputPermissionGranted = true;
};

namespace MenuBarPresentation {
// 0.1 itself counts as low; a negative balance too.
inline constexpr double lowCreditThreshold = 0.1;

bool isLowOnCredit(const MenuBarState &state);
bool engineReady(const MenuBarState &state);
// A missing input permission comes first: nothing else in the popover shows it, and without it the
// key corrects nothing, whatever the account and the cloud say.
QString statusText(const MenuBarState &state);
StatusTone statusColor(const MenuBarState &state);
// "Sign in", "..." while no account is loaded, else the credits with two decimals.
QString balanceText(const MenuBarState &state);
} // namespace MenuBarPresentation

namespace SettingsPresentation {
// The credits as the views print them: two decimals, a full stop, no grouping, the sign kept.
QString credits(double value);
// The General tab's balance: "Sign-in required", "..." or the credits.
QString balanceText(bool isSignedIn, std::optional<double> availableCredits);
QString networkStatusText(bool isOnline);

// Which buttons of the signed-out account form are enabled. The raw texts decide: a field holding
// only spaces counts as filled.
struct AccountFormEnabling {
    bool google = false;
    bool createAccount = false;
    bool signIn = false;
    bool emailActions = false; // "Resend confirmation" and "Forgot password?"
};
AccountFormEnabling accountFormEnabling(bool isLoading, const QString &email, const QString &password);

struct DeletionEnabling {
    bool cancel = false;
    bool deletePermanently = false;
};
DeletionEnabling deletionEnabling(bool isLoading, bool canCancelAccountDeletion, bool isGoogleSession,
                                  const QString &password);

// The language line: "Smart detection", or the forced language's title and " (forced)" (shown in
// orange) for a stored value that names one.
struct LanguageLine {
    QString text;
    bool isForced = false;
};
LanguageLine languageLine(const std::optional<QString> &storedLanguage);

// The preview duration's spoken value: whole seconds, halves away from zero.
QString previewDurationAccessibilityValue(double seconds);

// The support address as a screen reader should say it.
QString spokenEmailAddress(const QString &address);
} // namespace SettingsPresentation

} // namespace qorvel
