#include "onboarding/steps/AccountStep.h"

#include "accounts/QorvelAuthService.h"
#include "onboarding/OnboardingAccountCard.h"
#include "onboarding/OnboardingComponents.h"
#include "onboarding/steps/ConnectedAccountSummary.h"
#include "onboarding/steps/OnboardingStepContext.h"
#include "onboarding/steps/OnboardingStepHeading.h"

#include <QVBoxLayout>

namespace qorvel {

using namespace OnboardingLook;

namespace {

// The card reads and writes the flow's fields and starts its sign-in, as long as the flow lives.
OnboardingAccountCard::Bindings bindings(OnboardingStepContext &context)
{
    QPointer<OnboardingStepContext> self(&context);
    return {
        [self] { return self ? self->state().authMode : OnboardingAuthMode(OnboardingAuthMode::createAccount); },
        [self](OnboardingAuthMode mode) {
            if (self)
                self->state().authMode = mode;
        },
        [self] { return self ? self->state().authEmail : QString(); },
        [self](QString email) {
            if (self)
                self->state().authEmail = std::move(email);
        },
        [self] { return self ? self->state().authPassword : QString(); },
        [self](QString password) {
            if (self)
                self->state().authPassword = std::move(password);
        },
        [self](bool createAccount) {
            if (self)
                self->authenticate(createAccount);
        },
        [self] {
            if (self)
                self->authenticateWithGoogle();
        },
    };
}

} // namespace

AccountStep::AccountStep(OnboardingStepContext &context, QWidget *parent) : QWidget(parent)
{
    const bool compact = context.isCompact();
    const OnboardingEnvironment &env = context.environment();
    auto *layout = pageLayout(this, compact ? 8 : 12);
    if (env.authService->isSignedIn()) {
        layout->addWidget(new ConnectedAccountSummary(context, this));
        return;
    }
    layout->addStretch();
    layout->addWidget(new OnboardingStepHeading(OnboardingStep::account, compact, this));
    m_card = new OnboardingAccountCard(compact, *env.authService, context.isPrototype(), bindings(context), *env.uptime,
                                       *env.sleeper, env.emailConfirmation, env.oauthPresenter, this);
    layout->addWidget(centred(m_card, this));
    layout->addStretch();
}

} // namespace qorvel
