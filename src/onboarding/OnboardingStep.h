#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace qorvel {

// The eight pages of the first run, in the order the user walks them.
class OnboardingStep {
public:
    enum Value : int { welcome, permissions, account, modes, shortcut, selection, privacy, ready };

    constexpr OnboardingStep(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }
    constexpr int rawValue() const { return int(m_value); }

    static QList<OnboardingStep> allCases();
    static std::optional<OnboardingStep> fromRawValue(int raw);
    static constexpr int count = 8;

    QString title() const;
    QString subtitle() const;
    // A symbol name of the icon map; none for the modes step.
    std::optional<QString> symbol() const;

private:
    Value m_value;
};

// The account card's two forms.
class OnboardingAuthMode {
public:
    enum Value : quint8 { createAccount, signIn };

    constexpr OnboardingAuthMode(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    static QList<OnboardingAuthMode> allCases() { return {createAccount, signIn}; }
    QString rawValue() const;
    QString id() const { return rawValue(); }
    QString title() const;

private:
    Value m_value;
};

} // namespace qorvel
