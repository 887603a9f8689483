#include "onboarding/steps/OnboardingStepContext.h"

#include "accounts/QorvelAuthService.h"
#include "capture/InputPermissionCoordinator.h"
#include "core/Preferences.h"
#include "correction/trigger/CorrectionShortcutPreferences.h"
#include "foundation/QorvelUpdater.h"
#include "onboarding/OnboardingShortcutDemoController.h"

#include <QCoroTask>
#include <QPointer>

namespace qorvel {

OnboardingStepContext::OnboardingStepContext(OnboardingEnvironment environment, QObject *parent)
    : QObject(parent), m_environment(std::move(environment)),
      m_shortcutDemo(new OnboardingShortcutDemoController(*m_environment.defaults, *m_environment.events,
                                                          *m_environment.uptime, *m_environment.sleeper, this)),
      m_inputPermissions(new InputPermissionCoordinator(*m_environment.permission, *m_environment.sleeper, this))
{
    // Automatic checks as the updater has them once the user chose; on for someone who never did.
    m_state.checkUpdatesAutomatically = Preferences::updaterAutomaticChecks.isStored(*m_environment.defaults)
        ? m_environment.updater->automaticallyChecksForUpdates()
        : true;
    m_state.installUpdatesAutomatically = m_environment.updater->automaticallyDownloadsUpdates();
}

QorvelRuntimeConfiguration OnboardingStepContext::configuration() const
{
    return m_environment.configuration ? m_environment.configuration() : QorvelRuntimeConfiguration{};
}

bool OnboardingStepContext::isPrototype() const
{
    return m_environment.configuration && m_environment.configuration().usesVPSPrototypeAuth();
}

bool OnboardingStepContext::holdAndDoubleTap() const
{
    return CorrectionShortcutPreferences::usesHoldAndDoubleTap(*m_environment.defaults);
}

CorrectionShortcutEnvironment OnboardingStepContext::shortcuts() const
{
    return {m_environment.defaults, m_environment.events, m_environment.shortcutCapture, m_environment.uptime,
            m_environment.sleeper};
}

void OnboardingStepContext::authenticate(bool createAccount)
{
    auto run = [](QPointer<OnboardingStepContext> self, QorvelAuthService *auth, bool createAccount, QString email,
                  QString password) -> QCoro::Task<void> {
        bool stored = false;
        if (createAccount)
            stored = co_await auth->signUp(email, password);
        else
            stored = co_await auth->signIn(email, password);
        if (stored && self)
            self->m_state.authPassword.clear();
    };
    run(QPointer(this), m_environment.authService, createAccount, m_state.authEmail, m_state.authPassword);
}

void OnboardingStepContext::authenticateWithGoogle()
{
    auto run = [](QPointer<OnboardingStepContext> self, QorvelAuthService *auth) -> QCoro::Task<void> {
        const bool stored = co_await auth->signInWithGoogle();
        if (stored && self)
            self->m_state.authPassword.clear();
    };
    run(QPointer(this), m_environment.authService);
}

} // namespace qorvel
