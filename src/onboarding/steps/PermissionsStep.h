#pragma once

#include <QWidget>

namespace qorvel {

class OnboardingStepContext;

// The permission page: the Accessibility row with its state and next action, why it is missing, and
// the note on Chromium-based applications that must restart once it is granted.
class PermissionsStep : public QWidget {
    Q_OBJECT
public:
    PermissionsStep(OnboardingStepContext &context, QWidget *parent);
};

} // namespace qorvel
