#include "onboarding/steps/ShortcutStep.h"

#include "core/Preferences.h"
#include "model/CorrectionTriggerActivation.h"
#include "onboarding/OnboardingComponents.h"
#include "onboarding/OnboardingShortcutDemoController.h"
#include "onboarding/steps/DemoStatusRow.h"
#include "onboarding/steps/OnboardingStepContext.h"
#include "onboarding/steps/OnboardingStepHeading.h"
#include "ui/SegmentedPicker.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace qorvel {

using namespace OnboardingLook;

ShortcutStep::ShortcutStep(OnboardingStepContext &context, QWidget *parent) : QWidget(parent)
{
    const bool compact = context.isCompact();
    auto *layout = pageLayout(this, compact ? 8 : 12);
    layout->addWidget(new OnboardingStepHeading(OnboardingStep::shortcut, compact, this));
    OnboardingShortcutDemoController *demo = &context.shortcutDemo();
    UserDefaults *defaults = context.environment().defaults;

    auto *triggerRow = new QWidget(this);
    triggerRow->setMaximumWidth(620);
    auto *t = new QHBoxLayout(triggerRow);
    t->setContentsMargins(0, 0, 0, 0);
    t->setSpacing(10);
    QLabel *triggerLabel = label(triggerRow, QStringLiteral("triggerLabel"), QStringLiteral("Correction trigger"), 13,
                                 QFont::DemiBold, 0.68);
    triggerLabel->setWordWrap(false);
    t->addWidget(triggerLabel);
    QLabel *capsule = keyCapsule(triggerRow, QStringLiteral("triggerCapsule"), {});
    t->addWidget(capsule);
    auto *keyButton = new QPushButton(triggerRow);
    keyButton->setObjectName(QStringLiteral("triggerKeyButton"));
    styleDarkCapsule(keyButton);
    connect(keyButton, &QPushButton::clicked, this, [demo] {
        if (demo->isCapturing())
            demo->cancelCapture();
        else
            demo->beginCapture();
    });
    t->addWidget(keyButton);
    t->addStretch();
    QLabel *holdText = label(triggerRow, QStringLiteral("holdOrDoubleTapText"), QStringLiteral("Hold or double-tap"), 12,
                             QFont::Normal, 0.6);
    holdText->setWordWrap(false);
    t->addWidget(holdText);
    QList<QPair<QString, QString>> segments;
    for (CorrectionTriggerActivation activation : CorrectionTriggerActivation::allCases())
        segments.append({activation.title(), activation.rawValue()});
    auto *activation = new SegmentedPicker(segments, triggerRow);
    activation->setObjectName(QStringLiteral("activationPicker"));
    activation->setAccessibleName(QStringLiteral("Activation"));
    activation->setFixedWidth(205);
    connect(activation, &SegmentedPicker::chosen, this, [defaults](const QString &value) {
        Preferences::correctionTriggerActivation.write(*defaults, value);
    });
    t->addWidget(activation);
    layout->addWidget(centred(triggerRow, this));

    auto *sampleRow = new QWidget(this);
    sampleRow->setMaximumWidth(650);
    sampleRow->setFixedHeight(compact ? 98 : 112);
    auto *s = new QHBoxLayout(sampleRow);
    s->setContentsMargins(0, 0, 0, 0);
    s->setSpacing(14);
    auto *before = new OnboardingSamplePanel(compact, QStringLiteral("BEFORE"),
                                             OnboardingShortcutDemoController::wholeFieldSample, false, sampleRow);
    before->setObjectName(QStringLiteral("beforePanel"));
    auto *after = new OnboardingSamplePanel(compact, {}, {}, false, sampleRow);
    after->setObjectName(QStringLiteral("afterPanel"));
    s->addWidget(before, 1);
    s->addWidget(symbol(sampleRow, QStringLiteral("arrow.right"), 18, white(0.38)));
    s->addWidget(after, 1);
    layout->addWidget(centred(sampleRow, this));

    auto *status = new DemoStatusRow(demo, QStringLiteral("hand.tap"), this);
    layout->addWidget(status);
    layout->addStretch();

    auto refresh = [context = &context, demo, capsule, keyButton, holdText, activation, after, status] {
        const auto trigger = demo->selectedTrigger();
        capsule->setText(demo->hasChosenTrigger() ? trigger.title : QStringLiteral("Choose a key"));
        keyButton->setText(demo->isCapturing() ? QStringLiteral("Cancel")
                                               : demo->hasChosenTrigger() ? QStringLiteral("Change key")
                                                                          : QStringLiteral("Choose key"));
        const bool hold = context->holdAndDoubleTap();
        holdText->setVisible(hold);
        activation->setVisible(!hold);
        activation->setValue(demo->selectedActivation().rawValue());
        if (demo->hasSucceeded())
            after->set(QStringLiteral("CORRECTED"), demo->demoText(), true);
        else
            after->set(QStringLiteral("AFTER"), demo->gestureInstruction() + QStringLiteral(" to try the sample."), false);
        status->refresh();
    };
    connect(demo, &OnboardingShortcutDemoController::changed, this, refresh);
    connect(defaults, &UserDefaults::changed, this, refresh);
    refresh();
}

} // namespace qorvel
