#pragma once

#include <QWidget>

namespace qorvel {

class OnboardingStepContext;

// The selection practice: select the misspelt words of the sample and correct only them.
class SelectionStep : public QWidget {
    Q_OBJECT
public:
    SelectionStep(OnboardingStepContext &context, QWidget *parent);
};

} // namespace qorvel
