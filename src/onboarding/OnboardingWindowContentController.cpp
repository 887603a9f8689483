#include "onboarding/OnboardingWindowContentController.h"

#include "ui/QorvelPalette.h"

#include <QVBoxLayout>

namespace qorvel {

OnboardingWindowContentController::OnboardingWindowContentController(QWidget *rootView, QWidget *parent)
    : QWidget(parent), m_rootView(rootView)
{
    setObjectName(QStringLiteral("onboardingBackdrop"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QorvelPalette::onboardingBackdrop());
    setPalette(palette);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(rootView);
}

} // namespace qorvel
