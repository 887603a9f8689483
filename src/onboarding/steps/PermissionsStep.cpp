#include "onboarding/steps/PermissionsStep.h"

#include "capture/InputPermissionCoordinator.h"
#include "onboarding/OnboardingComponents.h"
#include "onboarding/steps/OnboardingStepContext.h"
#include "onboarding/steps/OnboardingStepHeading.h"
#include "ui/QorvelSymbol.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace qorvel {

using namespace OnboardingLook;

PermissionsStep::PermissionsStep(OnboardingStepContext &context, QWidget *parent) : QWidget(parent)
{
    const bool compact = context.isCompact();
    InputPermissionCoordinator *permissions = &context.inputPermissions();
    auto *layout = pageLayout(this, compact ? 8 : 12);
    layout->addStretch();
    layout->addWidget(new OnboardingStepHeading(OnboardingStep::permissions, compact, this));

    auto *row = new OnboardingPanel(15);
    row->setObjectName(QStringLiteral("permissionRow"));
    row->setFixedHeight(72);
    row->setMaximumWidth(620);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(16, 0, 16, 0);
    h->setSpacing(14);
    QLabel *icon = symbol(row, QStringLiteral("lock"), 17, orange());
    icon->setFixedSize(42, 42);
    icon->setStyleSheet(QStringLiteral("QLabel { background: rgba(255,255,255,20); border-radius: 10px; }"));
    h->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    // Title and detail together in the middle of the row's fixed height, not spread to its edges.
    texts->addStretch();
    texts->addWidget(label(row, QStringLiteral("permissionTitle"), QStringLiteral("Accessibility"), 14, QFont::DemiBold));
    texts->addWidget(label(row, QStringLiteral("permissionDetail"),
                           QStringLiteral("One approval unlocks your trigger and corrections across your apps."), 12,
                           QFont::Normal, 0.68));
    texts->addStretch();
    h->addLayout(texts, 1);
    QLabel *badge = label(row, QStringLiteral("permissionGrantedBadge"), QStringLiteral("Granted"), 11, QFont::Bold, 0.7);
    badge->setWordWrap(false);
    badge->setStyleSheet(QStringLiteral("QLabel { background: rgba(255,255,255,20); border-radius: 12px; padding: 7px 12px; }"));
    h->addWidget(badge);
    auto *action = new QPushButton(row);
    action->setObjectName(QStringLiteral("permissionActionButton"));
    styleProminent(action);
    h->addWidget(action);
    connect(action, &QPushButton::clicked, this,
            [permissions] { permissions->performPrimaryAction(InputPermissionKind::accessibility); });
    layout->addWidget(centred(row, this));
    // Why the permission is missing, and what the user can do about it.
    QLabel *reason = label(this, QStringLiteral("permissionReason"), {}, 12, QFont::Medium);
    reason->setAlignment(Qt::AlignCenter);
    reason->setMaximumWidth(620);
    setColor(reason, orange());
    layout->addWidget(centred(reason, this));
    // Chromium and the applications built on it read the accessibility switch only when they start, so
    // those already open when it is turned on here stay blind to Qorvel until they restart.
    QLabel *restartNote = label(this, QStringLiteral("permissionRestartNote"),
                                QStringLiteral("Browsers and apps built on Chromium (Chrome, Brave, Edge, Slack…) that "
                                               "are open now need one restart before Qorvel can see their text fields."),
                                12, QFont::Medium, 0.68);
    restartNote->setAlignment(Qt::AlignCenter);
    restartNote->setMaximumWidth(620);
    layout->addWidget(centred(restartNote, this));
    const bool grantedAtStart = permissions->isGranted(InputPermissionKind::accessibility);
    auto refresh = [permissions, icon, badge, action, reason, restartNote, grantedAtStart] {
        const auto kind = InputPermissionKind::accessibility;
        const bool granted = permissions->isGranted(kind);
        icon->setText(QorvelSymbols::symbolGlyph(granted ? QStringLiteral("checkmark") : QStringLiteral("lock")));
        setColor(icon, granted ? green() : orange());
        badge->setVisible(granted);
        const auto title = qorvel::title(permissions->nextAction(kind));
        action->setVisible(permissions->offersAction(kind) && title.has_value());
        action->setText(title.value_or(QString()));
        reason->setText(granted ? QString() : permissions->unavailableReason());
        reason->setVisible(!reason->text().isEmpty());
        restartNote->setVisible(granted && !grantedAtStart);
    };
    connect(permissions, &InputPermissionCoordinator::stateChanged, row, refresh);
    connect(permissions, &InputPermissionCoordinator::attemptedRequestsChanged, row, refresh);
    refresh();

    auto *note = new QHBoxLayout;
    note->setSpacing(7);
    note->addStretch();
    note->addWidget(symbol(this, QStringLiteral("eye.slash"), 12, white(0.68)));
    QLabel *noteText = label(this, QStringLiteral("privacyNote"), QStringLiteral("Qorvel does not record everything you type."),
                             12, QFont::Medium, 0.68);
    noteText->setWordWrap(false);
    note->addWidget(noteText);
    note->addStretch();
    layout->addLayout(note);
    QLabel *footnote = label(this, QStringLiteral("permissionFootnote"),
                             QStringLiteral("One Linux permission. No extensions or per-app setup."), 11, QFont::Medium, 0.68);
    footnote->setAlignment(Qt::AlignCenter);
    layout->addWidget(footnote);
    layout->addStretch();
}

} // namespace qorvel
