#pragma once

#include <QWidget>

namespace qorvel {

class OnboardingStepContext;

// The modes page: the main mode, the one-key option and, while that option is off, the second
// shortcut; the same controls as the settings window's.
class ModesStep : public QWidget {
    Q_OBJECT
public:
    ModesStep(OnboardingStepContext &context, QWidget *parent);
};

} // namespace qorvel
