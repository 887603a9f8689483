#pragma once

#include <QWidget>

namespace qorvel {

class OnboardingStepContext;

// The privacy page: the build's notice or the three pills and the badge, over the three privacy rows.
class PrivacyStep : public QWidget {
    Q_OBJECT
public:
    PrivacyStep(OnboardingStepContext &context, QWidget *parent);
};

} // namespace qorvel
