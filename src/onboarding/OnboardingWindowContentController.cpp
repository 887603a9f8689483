#include "onboarding/OnboardingWindowContentController.h"

#include <QVBoxLayout>

namespace qorvel {

OnboardingWindowContentController::OnboardingWindowContentController(QWidget *rootView, QWidget *parent)
    : QWidget(parent), m_rootView(rootView)
{
    setObjectName(QStringLiteral("onboardingBackdrop"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(28, 28, 32));
    setPalette(palette);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(rootView);
}

} // namespace qorvel
