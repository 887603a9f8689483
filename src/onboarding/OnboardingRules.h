#pragma once

#include "model/CorrectionTriggerActivation.h"
#include "model/CorrectionTriggerPreference.h"
#include "model/CorrectionWritingMode.h"
#include "onboarding/OnboardingStep.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace qorvel {

class UserDefaults;

// The flow's decisions, as functions of what it observes, so they can be checked as tables.
namespace OnboardingFlowRules {

struct Gates {
    bool inputPermissionsAllowed = false;
    bool isSignedIn = false;
    bool demonstrationSucceeded = false;
};

bool canContinue(OnboardingStep step, const Gates &gates);
// "Finish Onboarding" on the last step; "Skip for now" on the modes step while neither the one-key
// option nor a usable second shortcut is set; "Continue" otherwise.
QString forwardButtonTitle(OnboardingStep step, bool holdAndDoubleTap, bool hasAlternateShortcut);
int forwardButtonWidth(OnboardingStep step);
std::optional<OnboardingStep> next(OnboardingStep step);
std::optional<OnboardingStep> previous(OnboardingStep step);

// The ring: step / 7 as a whole percentage, halves away from zero.
int progressPercentage(OnboardingStep step);
QString progressAccessibleValue(OnboardingStep step);

// The stored second shortcut when it decodes and sits on another key than `mainTrigger`; the engine
// drops any other, so onboarding never counts it.
std::optional<CorrectionTriggerPreference> configuredAlternateShortcut(const QString &alternateJSON,
                                                                       const CorrectionTriggerPreference &mainTrigger);

// "Hold or double-tap" or the activation's title, " · ", the trigger's title.
QString mainShortcutSummary(bool holdAndDoubleTap, CorrectionTriggerActivation activation,
                            const CorrectionTriggerPreference &trigger);

// The stored main trigger and activation as onboarding reads them.
CorrectionTriggerPreference selectedTrigger(const UserDefaults &defaults);
CorrectionTriggerActivation selectedTriggerActivation(const UserDefaults &defaults);

} // namespace OnboardingFlowRules

// The selection exercise's constants and its rule: only the selected words change.
namespace OnboardingSelectionExercise {

inline const QString incorrectText = QStringLiteral("leving evrything els untuched");
inline const QString correctedText = QStringLiteral("leaving everything else untouched");

// A range in UTF-16 code units; location -1 stands for "no selection".
struct TextRange {
    qsizetype location = 0;
    qsizetype length = 0;
    bool operator==(const TextRange &) const = default;
};

struct Result {
    QString text;
    TextRange selectedRange;
};

std::optional<Result> correct(const QString &text, TextRange selectedRange);

// The range clamped into a text of `length` code units.
TextRange clamped(TextRange range, qsizetype length);

} // namespace OnboardingSelectionExercise

// The balance line of the credit explanation.
namespace OnboardingBalanceLine {

enum class Kind { balance, loading, error, nothing };
struct Line {
    Kind kind = Kind::nothing;
    QString text;
    bool operator==(const Line &) const = default;
};

Line line(std::optional<double> availableCredits, bool isRefreshing, const std::optional<QString> &loadingError);

} // namespace OnboardingBalanceLine

// The ready step's summary panel.
namespace OnboardingReadySummary {

enum class Tone { green, orange, secondary };
struct Row {
    QString title;
    QString value;
    Tone tone = Tone::green;
    bool operator==(const Row &) const = default;
};

struct Input {
    bool inputPermissionsAllowed = false;
    CorrectionTriggerPreference trigger;
    CorrectionTriggerActivation activation;
    bool holdAndDoubleTap = false;
    QString rawMode;
    QString alternateJSON;
    QString alternateActivation;
};

QList<Row> rows(const Input &input);
Input read(const UserDefaults &defaults, bool inputPermissionsAllowed);

} // namespace OnboardingReadySummary

// What the account card decides from the service's state and the typed fields.
namespace OnboardingAccountCardRules {

// The typed address, trimmed, is the one awaiting confirmation, ignoring case.
bool isAwaitingConfirmationForCurrentEmail(const std::optional<QString> &awaitingEmail, const QString &typedEmail);
// The texts as typed: spaces count as filled.
bool canSubmit(bool isLoading, const QString &email, const QString &password);
bool showsFreeCreditsLine(OnboardingAuthMode mode, bool isAwaitingForCurrentEmail);

enum class StatusKind { progress, error, notice, hint, nothing };
struct Status {
    StatusKind kind = StatusKind::nothing;
    QString text;
    bool operator==(const Status &) const = default;
};
Status status(bool isLoading, const std::optional<QString> &authError, const std::optional<QString> &authNotice,
              bool prototype);

} // namespace OnboardingAccountCardRules

} // namespace qorvel
