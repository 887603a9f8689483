#include "onboarding/OnboardingStep.h"

namespace qorvel {

QList<OnboardingStep> OnboardingStep::allCases()
{
    return {welcome, permissions, account, modes, shortcut, selection, privacy, ready};
}

std::optional<OnboardingStep> OnboardingStep::fromRawValue(int raw)
{
    if (raw < 0 || raw >= count)
        return std::nullopt;
    return OnboardingStep(Value(raw));
}

QString OnboardingStep::title() const
{
    switch (m_value) {
    case welcome: return QStringLiteral("Meet Qorvel");
    case permissions: return QStringLiteral("One Permission. Every App.");
    case account: return QStringLiteral("Connect to Qorvel");
    case modes: return QStringLiteral("Two Modes. Your Choice.");
    case shortcut: return QStringLiteral("Correct a Whole Field");
    case selection: return QStringLiteral("Correct Only Your Selection");
    case privacy: return QStringLiteral("Private by Design");
    case ready: return QStringLiteral("Qorvel Is Ready");
    }
    return {};
}

QString OnboardingStep::subtitle() const
{
    switch (m_value) {
    case welcome: return QStringLiteral("Correct any text on your computer with one quick key press.");
    case permissions: return QStringLiteral("Grant Accessibility once, then use Qorvel across your computer.");
    case account: return QStringLiteral("Sign in once to access corrections and your balance.");
    case modes: return QStringLiteral("Pick your main mode. Optionally use both with one key.");
    case shortcut: return QStringLiteral("Focus a field and use your trigger to correct everything in it.");
    case selection:
        return QStringLiteral("Highlight the mistake and use the same trigger. Everything else stays untouched.");
    case privacy:
        return QStringLiteral("Your correction text is protected from your computer to the inference provider.");
    case ready: return QStringLiteral("Select text or focus a field, then use your trigger whenever you need it.");
    }
    return {};
}

std::optional<QString> OnboardingStep::symbol() const
{
    switch (m_value) {
    case welcome: return QStringLiteral("textformat");
    case permissions: return QStringLiteral("lock.shield");
    case account: return QStringLiteral("person.crop.circle");
    case modes: return std::nullopt;
    case shortcut: return QStringLiteral("keyboard");
    case selection: return QStringLiteral("text.cursor");
    case privacy: return QStringLiteral("hand.raised");
    case ready: return QStringLiteral("checkmark.seal.fill");
    }
    return std::nullopt;
}

QString OnboardingAuthMode::rawValue() const
{
    return m_value == createAccount ? QStringLiteral("createAccount") : QStringLiteral("signIn");
}

QString OnboardingAuthMode::title() const
{
    return m_value == createAccount ? QStringLiteral("Create account") : QStringLiteral("Sign in");
}

} // namespace qorvel
