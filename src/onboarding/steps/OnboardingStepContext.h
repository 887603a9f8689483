#pragma once

#include "correction/trigger/views/CorrectionShortcutEnvironment.h"
#include "onboarding/OnboardingEnvironment.h"
#include "onboarding/OnboardingStep.h"

#include <QObject>
#include <QString>

namespace qorvel {

class InputPermissionCoordinator;
class OnboardingShortcutDemoController;

// What the user chose or typed on one step that the flow keeps for the others.
struct OnboardingFlowState {
    OnboardingAuthMode authMode = OnboardingAuthMode::createAccount;
    QString authEmail;
    QString authPassword;
    bool checkUpdatesAutomatically = true;
    bool installUpdatesAutomatically = false;
};

// What a step page needs of the flow: the environment, the demonstration and the permission
// coordinator the flow owns, the state that lives across steps, the current metrics and the sign-in
// actions. One lives as long as its flow; the pages are rebuilt over it.
class OnboardingStepContext : public QObject {
    Q_OBJECT
public:
    OnboardingStepContext(OnboardingEnvironment environment, QObject *parent = nullptr);

    const OnboardingEnvironment &environment() const { return m_environment; }
    OnboardingShortcutDemoController &shortcutDemo() const { return *m_shortcutDemo; }
    InputPermissionCoordinator &inputPermissions() const { return *m_inputPermissions; }
    OnboardingFlowState &state() { return m_state; }
    const OnboardingFlowState &state() const { return m_state; }

    bool isCompact() const { return m_compact; }
    void setCompact(bool compact) { m_compact = compact; }

    // The build as it stands now; a default configuration when none is given.
    QorvelRuntimeConfiguration configuration() const;
    bool isPrototype() const;
    bool holdAndDoubleTap() const;
    CorrectionShortcutEnvironment shortcuts() const;

    // The account card's actions: a stored session clears the typed password.
    void authenticate(bool createAccount);
    void authenticateWithGoogle();

private:
    OnboardingEnvironment m_environment;
    OnboardingShortcutDemoController *m_shortcutDemo;
    InputPermissionCoordinator *m_inputPermissions;
    OnboardingFlowState m_state;
    bool m_compact = false;
};

} // namespace qorvel
