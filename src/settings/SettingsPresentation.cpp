#include "settings/SettingsPresentation.h"

#include "model/CorrectionLanguage.h"

#include <cmath>

namespace qorvel {

namespace MenuBarPresentation {

bool isLowOnCredit(const MenuBarState &state)
{
    return state.isSignedIn && state.availableCredits && *state.availableCredits <= lowCreditThreshold;
}

bool engineReady(const MenuBarState &state)
{
    return state.isCloudConfigured && state.isSignedIn && state.isOnline;
}

QString statusText(const MenuBarState &state)
{
    if (!state.isInputPermissionGranted)
        return QStringLiteral("Permission");
    if (!state.isSignedIn)
        return QStringLiteral("Account");
    if (isLowOnCredit(state))
        return QStringLiteral("Low credit");
    if (state.hasLoadingError)
        return QStringLiteral("Error");
    if (!state.isOnline)
        return QStringLiteral("Offline");
    if (engineReady(state))
        return QStringLiteral("Ready");
    return QStringLiteral("Connecting");
}

// Separate from the text: red only while online with a ready engine.
StatusTone statusColor(const MenuBarState &state)
{
    if (!state.isInputPermissionGranted || !state.isSignedIn || isLowOnCredit(state) || !state.isOnline
        || !engineReady(state))
        return StatusTone::orange;
    if (state.hasLoadingError)
        return StatusTone::red;
    return StatusTone::green;
}

QString balanceText(const MenuBarState &state)
{
    if (!state.isSignedIn)
        return QStringLiteral("Sign in");
    if (!state.availableCredits)
        return QStringLiteral("...");
    return SettingsPresentation::credits(*state.availableCredits);
}

} // namespace MenuBarPresentation

namespace SettingsPresentation {

QString credits(double value)
{
    return QString::asprintf("%.2f", value);
}

QString balanceText(bool isSignedIn, std::optional<double> availableCredits)
{
    if (!isSignedIn)
        return QStringLiteral("Sign-in required");
    if (!availableCredits)
        return QStringLiteral("...");
    return credits(*availableCredits);
}

QString networkStatusText(bool isOnline)
{
    return isOnline ? QStringLiteral("Connection available") : QStringLiteral("Connection unavailable");
}

AccountFormEnabling accountFormEnabling(bool isLoading, const QString &email, const QString &password)
{
    const bool credentials = !isLoading && !email.isEmpty() && !password.isEmpty();
    return {.google = !isLoading,
            .createAccount = credentials,
            .signIn = credentials,
            .emailActions = !isLoading && !email.isEmpty()};
}

DeletionEnabling deletionEnabling(bool isLoading, bool canCancelAccountDeletion, bool isGoogleSession,
                                  const QString &password)
{
    return {.cancel = !isLoading || canCancelAccountDeletion,
            .deletePermanently = !isLoading && (isGoogleSession || !password.isEmpty())};
}

LanguageLine languageLine(const std::optional<QString> &storedLanguage)
{
    const CorrectionLanguage language = CorrectionLanguage::storedValue(storedLanguage);
    if (language == CorrectionLanguage::automatic)
        return {language.title(), false};
    return {language.title() + QStringLiteral(" (forced)"), true};
}

QString previewDurationAccessibilityValue(double seconds)
{
    return QString::number(qint64(std::round(seconds))) + QStringLiteral(" seconds");
}

QString spokenEmailAddress(const QString &address)
{
    QString spoken = address;
    spoken.replace(QLatin1Char('@'), QStringLiteral(" at "));
    spoken.replace(QLatin1Char('.'), QStringLiteral(" dot "));
    return spoken;
}

} // namespace SettingsPresentation

} // namespace qorvel
