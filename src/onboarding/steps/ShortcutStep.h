#pragma once

#include <QWidget>

namespace qorvel {

class OnboardingStepContext;

// The whole-field practice: choose the trigger key and how it fires, then correct the sample with it.
class ShortcutStep : public QWidget {
    Q_OBJECT
public:
    ShortcutStep(OnboardingStepContext &context, QWidget *parent);
};

} // namespace qorvel
