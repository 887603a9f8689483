#include "onboarding/steps/PrivacyStep.h"

#include "onboarding/OnboardingComponents.h"
#include "onboarding/steps/OnboardingStepContext.h"
#include "onboarding/steps/OnboardingStepHeading.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <array>

namespace qorvel {

using namespace OnboardingLook;

PrivacyStep::PrivacyStep(OnboardingStepContext &context, QWidget *parent) : QWidget(parent)
{
    const bool compact = context.isCompact();
    auto *layout = pageLayout(this, compact ? 8 : 12);
    layout->addWidget(new OnboardingStepHeading(OnboardingStep::privacy, compact, this));
    const QorvelRuntimeConfiguration configuration = context.configuration();
    const bool vps = configuration.isVPSBuild();
    if (vps) {
        QLabel *notice = label(this, QStringLiteral("privacyBuildNotice"),
                               configuration.usesVPSPrototypeAuth()
                                   ? QStringLiteral("Private QorvelVPS test: corrections run on Groq. Encrypted results "
                                                    "can be replayed for 24 hours.")
                                   : QStringLiteral("Private QorvelVPS test: corrections use your selected provider, Groq "
                                                    "or Crusoe. Encrypted results can be replayed for 24 hours."),
                               13);
        notice->setAlignment(Qt::AlignCenter);
        layout->addWidget(notice);
    } else {
        auto *pills = new QHBoxLayout;
        pills->setSpacing(12);
        pills->addStretch();
        for (const QString &title : {QStringLiteral("Zero Data Retention"), QStringLiteral("TLS 1.3"),
                                     QStringLiteral("No AI Training")}) {
            QLabel *pill = label(this, QStringLiteral("privacyPill"), title, 12, QFont::DemiBold, 0.78);
            pill->setWordWrap(false);
            pill->setStyleSheet(QStringLiteral("QLabel { background: rgba(0,0,0,133); border-radius: 14px; padding: %1px 15px; }")
                                    .arg(compact ? 6 : 7));
            pills->addWidget(pill);
        }
        pills->addStretch();
        layout->addLayout(pills);
        QLabel *badge = label(this, QStringLiteral("crusoeBadge"),
                              QStringLiteral("\u2714  Deployed on <b>Crusoe</b> | Intelligence Foundry"), 10, QFont::Medium, 0.68);
        badge->setTextFormat(Qt::RichText);
        badge->setWordWrap(false);
        badge->setAccessibleName(QStringLiteral("Deployed on Crusoe Intelligence Foundry"));
        badge->setStyleSheet(QStringLiteral("QLabel { font-family: monospace; background: rgba(0,0,0,87);"
                                            " border: 1px solid rgba(255,255,255,18); border-radius: 8px; padding: 7px 12px; }"));
        layout->addWidget(badge, 0, Qt::AlignHCenter);
    }
    auto *panel = new OnboardingPanel(17, this);
    panel->setObjectName(QStringLiteral("privacyPanel"));
    panel->setMaximumWidth(620);
    auto *rows = pageLayout(panel, 0);
    const QList<std::array<QString, 2>> items{
        {QStringLiteral("Only the text you correct is sent"),
         QStringLiteral("Qorvel does not monitor or upload everything you type.")},
        {QStringLiteral("Your text is encrypted in transit"),
         vps ? QStringLiteral("HTTPS protects requests to the private VPS and your correction provider.")
             : QStringLiteral("TLS 1.3 protects correction requests sent to Crusoe.")},
        {QStringLiteral("Your history stays on this computer"),
         vps ? QStringLiteral("History is encrypted on this computer. Server replay results are encrypted; backup copies "
                              "follow the backup retention policy.")
             : QStringLiteral("Your correction history is stored locally and encrypted on this computer. Correction text "
                              "is not used to train models.")},
    };
    for (qsizetype n = 0; n < items.size(); ++n) {
        if (n > 0)
            rows->addWidget(new OnboardingPanelDivider(panel));
        auto *row = new QWidget(panel);
        row->setObjectName(QStringLiteral("privacyRow"));
        row->setAccessibleName(items[n][0] + QStringLiteral(". ") + items[n][1]);
        auto *v = new QVBoxLayout(row);
        v->setContentsMargins(18, compact ? 9 : 12, 18, compact ? 9 : 12);
        v->setSpacing(3);
        v->addWidget(label(row, QStringLiteral("privacyRowTitle"), items[n][0], 14, QFont::DemiBold));
        v->addWidget(label(row, QStringLiteral("privacyRowDetail"), items[n][1], 12, QFont::Normal, 0.68));
        rows->addWidget(row);
    }
    layout->addWidget(centred(panel, this));
    layout->addStretch();
}

} // namespace qorvel
