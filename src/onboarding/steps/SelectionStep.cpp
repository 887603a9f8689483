#include "onboarding/steps/SelectionStep.h"

#include "core/UserDefaults.h"
#include "onboarding/OnboardingComponents.h"
#include "onboarding/OnboardingRules.h"
#include "onboarding/OnboardingShortcutDemoController.h"
#include "onboarding/SelectionExerciseTextView.h"
#include "onboarding/steps/DemoStatusRow.h"
#include "onboarding/steps/OnboardingStepContext.h"
#include "onboarding/steps/OnboardingStepHeading.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace qorvel {

using namespace OnboardingLook;

SelectionStep::SelectionStep(OnboardingStepContext &context, QWidget *parent) : QWidget(parent)
{
    const bool compact = context.isCompact();
    auto *layout = pageLayout(this, compact ? 8 : 12);
    layout->addStretch();
    layout->addWidget(new OnboardingStepHeading(OnboardingStep::selection, compact, this));
    OnboardingShortcutDemoController *demo = &context.shortcutDemo();

    auto *summaryRow = new QHBoxLayout;
    summaryRow->setSpacing(8);
    summaryRow->addStretch();
    QLabel *yourTrigger = label(this, QStringLiteral("yourTriggerLabel"), QStringLiteral("Your trigger"), 13, QFont::DemiBold, 0.68);
    yourTrigger->setWordWrap(false);
    summaryRow->addWidget(yourTrigger);
    QLabel *summary = keyCapsule(this, QStringLiteral("mainShortcutSummary"), {});
    summaryRow->addWidget(summary);
    summaryRow->addStretch();
    layout->addLayout(summaryRow);

    auto *instructions = new QWidget(this);
    instructions->setMaximumWidth(620);
    auto *i = pageLayout(instructions, compact ? 6 : 10);
    i->addWidget(label(instructions, QStringLiteral("instructionSelect"),
                       QStringLiteral("1. Select \u201Cleving evrything els untuched\u201D."), 13, QFont::DemiBold, 0.72));
    QLabel *second = label(instructions, QStringLiteral("instructionTrigger"), {}, 13, QFont::DemiBold, 0.72);
    i->addWidget(second);
    layout->addWidget(centred(instructions, this));

    auto *field = new OnboardingPanel(16, this);
    field->setObjectName(QStringLiteral("selectionField"));
    field->setMaximumWidth(620);
    field->setFixedHeight(76);
    auto *f = new QVBoxLayout(field);
    f->setContentsMargins(0, 0, 0, 0);
    auto *textView = new SelectionExerciseTextView(
        [demo](SelectionExerciseTextView::TextRange range) { demo->setSelectedRange(range); }, field);
    f->addWidget(textView);
    layout->addWidget(centred(field, this));

    auto *status = new DemoStatusRow(demo, QStringLiteral("text.cursor"), this);
    layout->addWidget(status);
    layout->addStretch();

    auto refresh = [context = &context, demo, summary, second, field, textView, status] {
        summary->setText(OnboardingFlowRules::mainShortcutSummary(context->holdAndDoubleTap(), demo->selectedActivation(),
                                                                  demo->selectedTrigger()));
        second->setText(QStringLiteral("2. ") + demo->gestureInstruction()
                        + QStringLiteral(". Only those selected words will change."));
        QColor outline = demo->hasSucceeded() ? green() : white(0.06);
        if (demo->hasSucceeded())
            outline.setAlphaF(0.65f);
        field->setOutline(outline);
        textView->update(demo->selectionText(), demo->selectedRange());
        status->refresh();
    };
    connect(demo, &OnboardingShortcutDemoController::changed, this, refresh);
    connect(context.environment().defaults, &UserDefaults::changed, this, refresh);
    refresh();
}

} // namespace qorvel
