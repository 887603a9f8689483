#pragma once

#include <QWidget>

namespace qorvel {

class OnboardingAccountCard;
class OnboardingStepContext;

// The account page: the sign-up and sign-in card over the flow's typed fields, or the connected
// account's summary once the user is signed in. The flow rebuilds it when the session changes.
class AccountStep : public QWidget {
    Q_OBJECT
public:
    AccountStep(OnboardingStepContext &context, QWidget *parent);

    // None while signed in.
    OnboardingAccountCard *card() const { return m_card; }

private:
    OnboardingAccountCard *m_card = nullptr;
};

} // namespace qorvel
