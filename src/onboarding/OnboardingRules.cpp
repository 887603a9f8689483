#include "onboarding/OnboardingRules.h"

#include "core/Preferences.h"
#include "correction/trigger/CorrectionShortcutPreferences.h"

#include <cmath>

namespace qorvel {

namespace {

const QString separator = QStringLiteral(" \u00B7 ");

} // namespace

namespace OnboardingFlowRules {

bool canContinue(OnboardingStep step, const Gates &gates)
{
    switch (step) {
    case OnboardingStep::permissions: return gates.inputPermissionsAllowed;
    case OnboardingStep::account: return gates.isSignedIn;
    case OnboardingStep::shortcut:
    case OnboardingStep::selection: return gates.demonstrationSucceeded;
    default: return true;
    }
}

QString forwardButtonTitle(OnboardingStep step, bool holdAndDoubleTap, bool hasAlternateShortcut)
{
    if (step == OnboardingStep::ready)
        return QStringLiteral("Finish Onboarding");
    if (step == OnboardingStep::modes && !holdAndDoubleTap && !hasAlternateShortcut)
        return QStringLiteral("Skip for now");
    return QStringLiteral("Continue");
}

int forwardButtonWidth(OnboardingStep step)
{
    return step == OnboardingStep::ready ? 180 : 150;
}

std::optional<OnboardingStep> next(OnboardingStep step)
{
    return OnboardingStep::fromRawValue(step.rawValue() + 1);
}

std::optional<OnboardingStep> previous(OnboardingStep step)
{
    return OnboardingStep::fromRawValue(step.rawValue() - 1);
}

int progressPercentage(OnboardingStep step)
{
    return int(std::round(double(step.rawValue()) / 7.0 * 100.0));
}

QString progressAccessibleValue(OnboardingStep step)
{
    return QStringLiteral("Step %1 of %2").arg(step.rawValue() + 1).arg(OnboardingStep::count);
}

std::optional<CorrectionTriggerPreference> configuredAlternateShortcut(const QString &alternateJSON,
                                                                       const CorrectionTriggerPreference &mainTrigger)
{
    const auto decoded = CorrectionTriggerPreference::fromStorageValue(alternateJSON);
    if (!decoded || CorrectionShortcutPreferences::conflicts(*decoded, mainTrigger))
        return std::nullopt;
    return decoded;
}

QString mainShortcutSummary(bool holdAndDoubleTap, CorrectionTriggerActivation activation,
                            const CorrectionTriggerPreference &trigger)
{
    const QString lead = holdAndDoubleTap ? QStringLiteral("Hold or double-tap") : activation.title();
    return lead + separator + trigger.title;
}

CorrectionTriggerPreference selectedTrigger(const UserDefaults &defaults)
{
    // As the engine reads it: an absent key reads as no legacy key, so the default trigger, which X11
    // can see.
    return CorrectionShortcutPreferences::mainTrigger(defaults);
}

CorrectionTriggerActivation selectedTriggerActivation(const UserDefaults &defaults)
{
    return CorrectionTriggerActivation::storedValue(
        Preferences::correctionTriggerActivation.read(defaults));
}

} // namespace OnboardingFlowRules

namespace OnboardingSelectionExercise {

std::optional<Result> correct(const QString &text, TextRange range)
{
    if (range.location < 0 || range.length < 1 || range.location + range.length > text.size())
        return std::nullopt;
    QString selected = text.mid(range.location, range.length);
    if (!selected.contains(incorrectText))
        return std::nullopt;
    selected.replace(incorrectText, correctedText);
    QString corrected = text;
    corrected.replace(range.location, range.length, selected);
    return Result{corrected, {range.location, selected.size()}};
}

TextRange clamped(TextRange range, qsizetype length)
{
    const qsizetype location = std::clamp<qsizetype>(range.location, 0, length);
    const qsizetype span = std::clamp<qsizetype>(range.length, 0, length - location);
    return {location, span};
}

} // namespace OnboardingSelectionExercise

namespace OnboardingBalanceLine {

Line line(std::optional<double> availableCredits, bool isRefreshing, const std::optional<QString> &loadingError)
{
    if (availableCredits)
        return {Kind::balance, QStringLiteral("Available credits: ") + QString::number(*availableCredits, 'f', 2)};
    if (isRefreshing)
        return {Kind::loading, QStringLiteral("Loading your balance\u2026")};
    if (loadingError)
        return {Kind::error, *loadingError};
    return {};
}

} // namespace OnboardingBalanceLine

namespace OnboardingReadySummary {

QList<Row> rows(const Input &input)
{
    QList<Row> result;
    result.append(input.inputPermissionsAllowed ? Row{QStringLiteral("Permissions"), QStringLiteral("Ready"), Tone::green}
                                                : Row{QStringLiteral("Permissions"), QStringLiteral("Incomplete"),
                                                      Tone::orange});
    const CorrectionWritingMode mode = CorrectionWritingMode::storedValue(input.rawMode);
    if (input.holdAndDoubleTap) {
        result.append({QStringLiteral("Main shortcut"), input.trigger.title, Tone::green});
        result.append({QStringLiteral("Hold"), mode.title(), Tone::green});
        result.append({QStringLiteral("Double-tap"), mode.opposite().title(), Tone::green});
        return result;
    }
    result.append({QStringLiteral("Main shortcut"), input.activation.title() + separator + input.trigger.title,
                   Tone::green});
    result.append({QStringLiteral("Main shortcut mode"), mode.title(), Tone::green});
    const auto alternate = OnboardingFlowRules::configuredAlternateShortcut(input.alternateJSON, input.trigger);
    if (alternate) {
        result.append({QStringLiteral("Second shortcut (optional)"),
                       mode.opposite().title() + separator
                           + CorrectionTriggerActivation::storedValue(input.alternateActivation).title() + separator
                           + alternate->title,
                       Tone::green});
    } else {
        result.append({QStringLiteral("Second shortcut (optional)"), QStringLiteral("Not enabled"), Tone::secondary});
    }
    return result;
}

Input read(const UserDefaults &defaults, bool inputPermissionsAllowed)
{
    Input input;
    input.inputPermissionsAllowed = inputPermissionsAllowed;
    input.trigger = OnboardingFlowRules::selectedTrigger(defaults);
    input.activation = OnboardingFlowRules::selectedTriggerActivation(defaults);
    input.holdAndDoubleTap = CorrectionShortcutPreferences::usesHoldAndDoubleTap(defaults);
    input.rawMode = Preferences::correctionWritingMode.read(defaults);
    input.alternateJSON = Preferences::alternateCorrectionTriggerPreference.read(defaults);
    input.alternateActivation = Preferences::alternateCorrectionTriggerActivation.read(defaults);
    return input;
}

} // namespace OnboardingReadySummary

namespace OnboardingAccountCardRules {

bool isAwaitingConfirmationForCurrentEmail(const std::optional<QString> &awaitingEmail, const QString &typedEmail)
{
    if (!awaitingEmail)
        return false;
    return typedEmail.trimmed().compare(*awaitingEmail, Qt::CaseInsensitive) == 0;
}

bool canSubmit(bool isLoading, const QString &email, const QString &password)
{
    return !isLoading && !email.isEmpty() && !password.isEmpty();
}

bool showsFreeCreditsLine(OnboardingAuthMode mode, bool isAwaitingForCurrentEmail)
{
    return mode == OnboardingAuthMode::createAccount && !isAwaitingForCurrentEmail;
}

Status status(bool isLoading, const std::optional<QString> &authError, const std::optional<QString> &authNotice,
              bool prototype)
{
    if (isLoading)
        return {StatusKind::progress, QStringLiteral("Connecting to Qorvel")};
    if (authError)
        return {StatusKind::error, *authError};
    if (authNotice)
        return {StatusKind::notice, *authNotice};
    if (!prototype)
        return {StatusKind::hint, QStringLiteral("Passwords must contain between 8 and 128 characters.")};
    return {};
}

} // namespace OnboardingAccountCardRules

} // namespace qorvel
