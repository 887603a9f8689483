#pragma once

#include "onboarding/OnboardingStep.h"

#include <QWidget>

namespace qorvel {

// The heading above every page: the step's symbol in its tile (none on the modes step), its title and
// its subtitle; in the compact metrics the symbol sits beside the title. The title, "stepHeadingTitle",
// is what the flow moves the screen reader's focus to on each step change.
class OnboardingStepHeading : public QWidget {
    Q_OBJECT
public:
    OnboardingStepHeading(OnboardingStep step, bool compact, QWidget *parent);
};

} // namespace qorvel
