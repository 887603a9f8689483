#include "onboarding/steps/ModesStep.h"

#include "core/UserDefaults.h"
#include "correction/trigger/views/CorrectionModePicker.h"
#include "correction/trigger/views/OneKeyCorrectionOption.h"
#include "correction/trigger/views/OptionalCorrectionShortcutSettings.h"
#include "onboarding/OnboardingComponents.h"
#include "onboarding/steps/OnboardingStepContext.h"
#include "onboarding/steps/OnboardingStepHeading.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace qorvel {

using namespace OnboardingLook;

ModesStep::ModesStep(OnboardingStepContext &context, QWidget *parent) : QWidget(parent)
{
    const bool compact = context.isCompact();
    auto *layout = pageLayout(this, compact ? 10 : 16);
    layout->addWidget(new OnboardingStepHeading(OnboardingStep::modes, compact, this));
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("modesScroll"));
    scroll->setWidgetResizable(true);
    auto *inner = new QWidget(scroll);
    auto *innerLayout = pageLayout(inner, compact ? 12 : 16);
    auto *panel = new OnboardingPanel(17, inner);
    panel->setObjectName(QStringLiteral("modesPanel"));
    panel->setMaximumWidth(620);
    auto *choices = new QVBoxLayout(panel);
    const int padding = compact ? 14 : 20;
    choices->setContentsMargins(padding, padding, padding, padding);
    choices->setSpacing(compact ? 12 : 16);
    UserDefaults &defaults = *context.environment().defaults;
    choices->addWidget(new CorrectionModePicker(defaults, true, true, panel));
    choices->addWidget(new OnboardingPanelDivider(panel));
    choices->addWidget(new OneKeyCorrectionOption(defaults, true, panel));
    auto *secondDivider = new OnboardingPanelDivider(panel);
    auto *second = new OptionalCorrectionShortcutSettings(context.shortcuts(), panel);
    choices->addWidget(secondDivider);
    choices->addWidget(second);
    auto refresh = [context = &context, secondDivider, second] {
        const bool hold = context->holdAndDoubleTap();
        secondDivider->setVisible(!hold);
        second->setVisible(!hold);
    };
    connect(&defaults, &UserDefaults::changed, panel, refresh);
    refresh();
    innerLayout->addWidget(centred(panel, inner));
    QLabel *caption = label(inner, QStringLiteral("modesCaption"),
                            QStringLiteral("One mode is enough to get started. You can change these choices in Settings anytime."),
                            10, QFont::Normal, 0.6);
    caption->setAlignment(Qt::AlignCenter);
    innerLayout->addWidget(caption);
    innerLayout->addStretch();
    scroll->setWidget(inner);
    showWindowThrough(scroll);
    layout->addWidget(scroll, 1);
}

} // namespace qorvel
