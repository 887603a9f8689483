#pragma once

#include <QWidget>

namespace qorvel {

class OnboardingStepContext;

// The welcome page: what Qorvel does, in four numbered rows.
class WelcomeStep : public QWidget {
    Q_OBJECT
public:
    WelcomeStep(OnboardingStepContext &context, QWidget *parent);
};

} // namespace qorvel
