#include "onboarding/steps/OnboardingStepHeading.h"

#include "onboarding/OnboardingComponents.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace qorvel {

using namespace OnboardingLook;

OnboardingStepHeading::OnboardingStepHeading(OnboardingStep step, bool compact, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("stepHeading"));
    auto *layout = pageLayout(this, 6);
    QLabel *symbolTile = nullptr;
    if (const auto name = step.symbol()) {
        const int side = compact ? 32 : 40;
        symbolTile = symbol(this, *name, compact ? 18 : 21, white(0.94));
        symbolTile->setObjectName(QStringLiteral("headingSymbol"));
        symbolTile->setFixedSize(side, side);
        symbolTile->setStyleSheet(QStringLiteral("QLabel { background: rgba(255,255,255,20); border-radius: 11px; }"));
    }
    QLabel *title = label(this, QStringLiteral("stepHeadingTitle"), step.title(), compact ? 23 : 26, QFont::Bold);
    title->setAlignment(Qt::AlignCenter);
    title->setAccessibleName(step.title());
    if (compact) {
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        row->addStretch();
        if (symbolTile)
            row->addWidget(symbolTile);
        title->setWordWrap(false);
        row->addWidget(title);
        row->addStretch();
        layout->addLayout(row);
    } else {
        if (symbolTile)
            layout->addWidget(symbolTile, 0, Qt::AlignHCenter);
        layout->addWidget(title);
    }
    QLabel *subtitle = label(this, QStringLiteral("stepHeadingSubtitle"), step.subtitle(), compact ? 12 : 13,
                             QFont::Medium, 0.68);
    subtitle->setAlignment(Qt::AlignCenter);
    // Full width: an aligned wrapping label is given the height of one line and clips the rest.
    layout->addWidget(subtitle);
}

} // namespace qorvel
