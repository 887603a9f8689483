#include "onboarding/steps/WelcomeStep.h"

#include "onboarding/OnboardingComponents.h"
#include "onboarding/steps/OnboardingStepContext.h"
#include "onboarding/steps/OnboardingStepHeading.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <array>

namespace qorvel {

using namespace OnboardingLook;

WelcomeStep::WelcomeStep(OnboardingStepContext &context, QWidget *parent) : QWidget(parent)
{
    const bool compact = context.isCompact();
    auto *layout = pageLayout(this, compact ? 8 : 12);
    layout->addStretch();
    layout->addWidget(new OnboardingStepHeading(OnboardingStep::welcome, compact, this));
    auto *panel = new OnboardingPanel(17);
    panel->setObjectName(QStringLiteral("welcomePanel"));
    panel->setMaximumWidth(610);
    auto *rows = pageLayout(panel, 0);
    const QList<std::array<QString, 3>> items{
        {QStringLiteral("01"), QStringLiteral("Works in any text field"),
         QStringLiteral("Correct the whole field, or only the text you select.")},
        {QStringLiteral("02"), QStringLiteral("One quick trigger"),
         QStringLiteral("Choose a single press or a deliberate double tap.")},
        {QStringLiteral("03"), QStringLiteral("Fast, lightweight, and unobtrusive"),
         QStringLiteral("Near-instant corrections from a lightweight app that quietly stays out of your way.")},
        {QStringLiteral("04"), QStringLiteral("Write in 15+ languages"),
         QStringLiteral("Your text\u2019s language is detected automatically.")},
    };
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            rows->addWidget(new OnboardingPanelDivider(panel));
        auto *row = new QWidget(panel);
        row->setObjectName(QStringLiteral("welcomeRow"));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(18, compact ? 9 : 12, 18, compact ? 9 : 12);
        h->setSpacing(16);
        QLabel *number = label(row, QStringLiteral("welcomeRowNumber"), items[i][0], 11, QFont::Bold);
        QFont mono = number->font();
        mono.setStyleHint(QFont::Monospace);
        mono.setFamily(QStringLiteral("monospace"));
        number->setFont(mono);
        setColor(number, blue());
        number->setFixedWidth(28);
        number->setAlignment(Qt::AlignCenter);
        h->addWidget(number);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(3);
        texts->addWidget(label(row, QStringLiteral("welcomeRowTitle"), items[i][1], 14, QFont::DemiBold));
        texts->addWidget(label(row, QStringLiteral("welcomeRowDetail"), items[i][2], 12, QFont::Normal, 0.68));
        h->addLayout(texts, 1);
        rows->addWidget(row);
    }
    layout->addWidget(centred(panel, this));
    layout->addStretch();
}

} // namespace qorvel
