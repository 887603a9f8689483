#include "onboarding/OnboardingWindowContentController.h"

#include <QVBoxLayout>

namespace qorvel {

OnboardingWindowContentController::OnboardingWindowContentController(QWidget *rootView, QWidget *parent)
    : QWidget(parent), m_rootView(rootView)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(rootView);
}

} // namespace qorvel
