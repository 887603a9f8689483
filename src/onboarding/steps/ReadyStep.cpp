#include "onboarding/steps/ReadyStep.h"

#include "capture/InputPermissionCoordinator.h"
#include "core/UserDefaults.h"
#include "foundation/QorvelUpdater.h"
#include "onboarding/OnboardingComponents.h"
#include "onboarding/OnboardingRules.h"
#include "onboarding/steps/OnboardingStepContext.h"
#include "onboarding/steps/OnboardingStepHeading.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qorvel {

using namespace OnboardingLook;

namespace {

QString toneColorName(OnboardingReadySummary::Tone tone)
{
    switch (tone) {
    case OnboardingReadySummary::Tone::green: return QStringLiteral("green");
    case OnboardingReadySummary::Tone::orange: return QStringLiteral("orange");
    case OnboardingReadySummary::Tone::secondary: return QStringLiteral("secondary");
    }
    return {};
}

QColor toneColor(OnboardingReadySummary::Tone tone)
{
    switch (tone) {
    case OnboardingReadySummary::Tone::green: return green();
    case OnboardingReadySummary::Tone::orange: return orange();
    case OnboardingReadySummary::Tone::secondary: return white(0.45);
    }
    return white(1);
}

} // namespace

ReadyStep::ReadyStep(OnboardingStepContext &context, QWidget *parent) : QWidget(parent)
{
    const bool compact = context.isCompact();
    const OnboardingEnvironment &env = context.environment();
    InputPermissionCoordinator *permissions = &context.inputPermissions();
    OnboardingFlowState *state = &context.state();
    auto *layout = pageLayout(this, compact ? 8 : 12);
    layout->addStretch();
    layout->addWidget(new OnboardingStepHeading(OnboardingStep::ready, compact, this));
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    auto *inner = new QWidget(scroll);
    auto *content = pageLayout(inner, compact ? 8 : 12);

    auto *summary = new OnboardingPanel(17, inner);
    summary->setObjectName(QStringLiteral("readySummary"));
    summary->setMaximumWidth(590);
    auto *rows = pageLayout(summary, 0);
    auto fill = [defaults = env.defaults, permissions, compact, summary, rows] {
        while (QLayoutItem *item = rows->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        const auto summaryRows = OnboardingReadySummary::rows(
            OnboardingReadySummary::read(*defaults, permissions->state().areGranted()));
        for (qsizetype n = 0; n < summaryRows.size(); ++n) {
            if (n > 0)
                rows->addWidget(new OnboardingPanelDivider(summary));
            const auto &data = summaryRows[n];
            auto *row = new QWidget(summary);
            row->setObjectName(QStringLiteral("summaryRow"));
            row->setProperty("title", data.title);
            row->setProperty("value", data.value);
            row->setProperty("tone", toneColorName(data.tone));
            row->setAccessibleName(data.title + QStringLiteral(": ") + data.value);
            row->setFixedHeight(compact ? 38 : 44);
            auto *h = new QHBoxLayout(row);
            h->setContentsMargins(18, 0, 18, 0);
            h->setSpacing(12);
            h->addWidget(symbol(row, QStringLiteral("checkmark.circle.fill"), 14, toneColor(data.tone)));
            QLabel *title = label(row, QStringLiteral("summaryRowTitle"), data.title, 13, QFont::DemiBold);
            title->setWordWrap(false);
            h->addWidget(title);
            h->addStretch();
            QLabel *value = label(row, QStringLiteral("summaryRowValue"), data.value, 13, QFont::Medium, 0.68);
            value->setWordWrap(false);
            h->addWidget(value);
            rows->addWidget(row);
        }
    };
    fill();
    connect(env.defaults, &UserDefaults::changed, summary, fill);
    connect(permissions, &InputPermissionCoordinator::stateChanged, summary, fill);
    content->addWidget(centred(summary, inner));

    if (env.updater->isConfigured()) {
        auto *updates = new OnboardingPanel(17, inner);
        updates->setObjectName(QStringLiteral("updatePreferences"));
        updates->setMaximumWidth(590);
        auto *u = new QVBoxLayout(updates);
        u->setContentsMargins(12, 12, 12, 12);
        u->setSpacing(compact ? 6 : 10);
        auto *check = new QCheckBox(QStringLiteral("Check for updates automatically"), updates);
        check->setObjectName(QStringLiteral("checkUpdatesToggle"));
        check->setChecked(state->checkUpdatesAutomatically);
        connect(check, &QCheckBox::toggled, this, [state](bool on) { state->checkUpdatesAutomatically = on; });
        u->addWidget(check);
        // No "Automatically download and install updates": updating here only checks and opens the
        // release page. The stored choice passes through unchanged.
        u->addWidget(label(updates, QStringLiteral("updatesCaption"),
                           QStringLiteral("You can change these choices or check for updates manually in Settings."), 10,
                           QFont::Normal, 0.6));
        content->addWidget(centred(updates, inner));
    }
    QLabel *closing = label(inner, QStringLiteral("readyClosing"),
                            QStringLiteral("Qorvel now lives in your panel's status area. You can replay this "
                                           "onboarding from Settings at any time."),
                            13, QFont::Medium, 0.68);
    closing->setAlignment(Qt::AlignCenter);
    content->addWidget(closing);
    content->addStretch();
    scroll->setWidget(inner);
    showWindowThrough(scroll);
    layout->addWidget(scroll, 1);
    layout->addStretch();
}

} // namespace qorvel
