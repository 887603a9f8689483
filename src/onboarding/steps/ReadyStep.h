#pragma once

#include <QWidget>

namespace qorvel {

class OnboardingStepContext;

// The ready page: the summary of what was set up, the update choices when updates are configured, and
// where Qorvel lives now.
class ReadyStep : public QWidget {
    Q_OBJECT
public:
    ReadyStep(OnboardingStepContext &context, QWidget *parent);
};

} // namespace qorvel
