#include "settings/SettingsView.h"

#include "checkout/CreditPurchasePresentation.h"
#include "checkout/CreditPurchaseView.h"
#include "core/UserDefaults.h"
#include "foundation/QorvelUpdater.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qorvel {

namespace {

// A switch bound to a Boolean preference with its reader's default.
QCheckBox *preferenceSwitch(QWidget *parent, UserDefaults &defaults, const QString &key, bool fallback,
                            const QString &title)
{
    auto *box = new QCheckBox(title, parent);
    box->setObjectName(key + QStringLiteral("Switch"));
    box->setChecked(defaults.boolValue(key).value_or(fallback));
    QObject::connect(box, &QCheckBox::toggled, &defaults, [&defaults, key](bool on) { defaults.setBool(key, on); });
    QObject::connect(&defaults, &UserDefaults::changed, box, [box, &defaults, key, fallback](const QString &changed) {
        if (changed == key)
            box->setChecked(defaults.boolValue(key).value_or(fallback));
    });
    return box;
}

} // namespace

SettingsView::SettingsView(ConnectivityService &, QorvelCloudService &cloudService, QorvelAuthService &authService,
                           QorvelPaymentService &paymentService, CreditPurchasePresentation &purchasePresentation,
                           QorvelUpdater &updater, UserDefaults &defaults,
                           std::function<void()> restartOnboarding, QWidget *parent)
    : QWidget(parent), m_updater(updater)
{
    setObjectName(QStringLiteral("settingsView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(10);
    layout->addWidget(preferenceSwitch(this, defaults, QStringLiteral("autoCorrect"), true,
                                       QStringLiteral("Automatic correction")));
    layout->addWidget(preferenceSwitch(this, defaults, QStringLiteral("showMenuBarIcon"), true,
                                       QStringLiteral("Show icon in menu bar")));
    layout->addWidget(
        preferenceSwitch(this, defaults, QStringLiteral("showDockIcon"), false, QStringLiteral("Show in taskbar")));
    auto *again = new QPushButton(QStringLiteral("Run onboarding again"), this);
    again->setObjectName(QStringLiteral("restartOnboardingButton"));
    again->setEnabled(bool(restartOnboarding));
    connect(again, &QPushButton::clicked, this, [restartOnboarding] {
        if (restartOnboarding)
            restartOnboarding();
    });
    layout->addWidget(again, 0, Qt::AlignLeft);

    // The credit packs, built afresh each time they are expanded.
    auto *packs = new QVBoxLayout;
    layout->addLayout(packs);
    auto showPacks = [this, packs, &cloudService, &authService, &paymentService, &purchasePresentation,
                      &defaults](bool expanded) {
        if (m_creditPurchaseView) {
            m_creditPurchaseView->deleteLater();
            m_creditPurchaseView = nullptr;
        }
        if (!expanded)
            return;
        m_creditPurchaseView = new CreditPurchaseView(
            paymentService, cloudService, authService, [&purchasePresentation] { purchasePresentation.hide(); },
            purchasePresentation, defaults, CreditPurchaseView::localeRegion(), this);
        packs->addWidget(m_creditPurchaseView);
    };
    showPacks(purchasePresentation.isExpanded());
    connect(&purchasePresentation, &CreditPurchasePresentation::isExpandedChanged, this, showPacks);
    layout->addStretch();
}

void SettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_updater.refreshUpdateAvailability();
}

} // namespace qorvel
