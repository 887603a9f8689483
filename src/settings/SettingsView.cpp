#include "settings/SettingsView.h"

#include "accounts/QorvelAuthService.h"
#include "capture/InputPermissionCoordinator.h"
#include "checkout/CreditPurchasePresentation.h"
#include "cloud/QorvelCloudService.h"
#include "core/UserDefaults.h"
#include "correction/history/QorvelCorrectionHistory.h"
#include "foundation/LaunchAtLoginSettings.h"
#include "foundation/QorvelUpdater.h"
#include "latency/VPSLatencyView.h"
#include "settings/CorrectionHistoryView.h"
#include "settings/SettingsAboutView.h"
#include "settings/SettingsAccountSection.h"
#include "settings/SettingsGeneralTab.h"
#include "ui/QorvelKeyboardFocusRing.h"
#include "ui/QorvelPalette.h"
#include "ui/QorvelSymbol.h"
#include "ui/QorvelTypeScale.h"
#include "ui/QorvelWidgets.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

namespace qorvel {

using namespace QorvelWidgets;

namespace {
constexpr uint16_t tabKeyCode = 48;
constexpr uint16_t escapeKeyCode = 53;
} // namespace

SettingsView::SettingsView(ConnectivityService &connectivityService, QorvelCloudService &cloudService,
                           QorvelAuthService &authService, QorvelPaymentService &paymentService,
                           CreditPurchasePresentation &purchasePresentation, QorvelUpdater &updater,
                           const SettingsEnvironment &environment, std::function<void()> restartOnboarding,
                           QWidget *parent)
    : QWidget(parent), m_cloudService(cloudService), m_authService(authService),
      m_purchasePresentation(purchasePresentation), m_updater(updater), m_environment(environment)
{
    setObjectName(QStringLiteral("settingsView"));
    setMinimumSize(520, 480);
    m_inputPermissions = new InputPermissionCoordinator(*m_environment.permission, *m_environment.sleeper, this);
    m_launchAtLogin = m_environment.makeLaunchAtLogin(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The update banner.
    m_banner = new QWidget(this);
    m_banner->setObjectName(QStringLiteral("updateBanner"));
    m_banner->setAutoFillBackground(true);
    auto *banner = new QHBoxLayout(m_banner);
    banner->setContentsMargins(12, 12, 12, 12);
    banner->setSpacing(10);
    // A picture of the arrow: the banner's words say it all to a screen reader.
    auto *symbol = new QLabel(m_banner);
    symbol->setObjectName(QStringLiteral("updateBannerSymbol"));
    symbol->setPixmap(QorvelSymbols::glyph(QStringLiteral("\u2B07"),
                                           QorvelTypeScale::font(QorvelTypeScale::body, QFont::DemiBold),
                                           QorvelPalette::color(StatusTone::orange), devicePixelRatioF()));
    banner->addWidget(symbol);
    m_bannerText = label(m_banner, QStringLiteral("updateBannerText"), TextStyle::body);
    banner->addWidget(m_bannerText, 1);
    auto *skip = new QPushButton(QStringLiteral("Skip This Version"), m_banner);
    skip->setObjectName(QStringLiteral("bannerSkipVersionButton"));
    banner->addWidget(skip);
    m_viewUpdate = new QPushButton(QStringLiteral("View Update\u2026"), m_banner);
    m_viewUpdate->setObjectName(QStringLiteral("viewUpdateButton"));
    banner->addWidget(m_viewUpdate);
    layout->addWidget(m_banner);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("settingsTabs"));
    layout->addWidget(m_tabs, 1);

    m_general = new SettingsGeneralTab(
        SettingsGeneralTabServices{connectivityService, cloudService, authService, paymentService, purchasePresentation,
                                   *m_launchAtLogin, *m_inputPermissions, std::move(restartOnboarding)},
        m_environment);
    auto *generalScroll = new QScrollArea;
    generalScroll->setObjectName(QStringLiteral("generalTab"));
    generalScroll->setWidgetResizable(true);
    generalScroll->setFrameShape(QFrame::NoFrame);
    generalScroll->setWidget(m_general);
    m_tabs->addTab(generalScroll, QStringLiteral("General"));
    m_tabPages.append({QorvelSettingsTab::general, generalScroll});

    QorvelCorrectionHistory *history = m_environment.history;
    m_history = new CorrectionHistoryView({[history] {
                                               if (history)
                                                   history->clear();
                                           },
                                           [history](bool on) {
                                               if (history)
                                                   history->setEnabled(on);
                                           }});
    m_tabs->addTab(m_history, QStringLiteral("History"));
    m_tabPages.append({QorvelSettingsTab::history, m_history});

    if (m_environment.configuration().isVPSBuild()) {
        QWidget *performance = m_environment.latencyMetrics ? new VPSLatencyView(*m_environment.latencyMetrics)
                                                            : new QWidget;
        performance->setObjectName(QStringLiteral("performanceTab"));
        m_tabs->addTab(performance, QStringLiteral("Performances"));
        m_tabPages.append({QorvelSettingsTab::performance, performance});
    }

    auto *about = new SettingsAboutView(updater, m_environment);
    m_tabs->addTab(about, QStringLiteral("About"));
    m_tabPages.append({QorvelSettingsTab::about, about});

    selectTab(m_purchasePresentation.selectedSettingsTab());
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (index >= 0 && index < m_tabPages.size())
            m_purchasePresentation.setSelectedSettingsTab(m_tabPages.at(index).first);
    });
    connect(&m_purchasePresentation, &CreditPurchasePresentation::selectedSettingsTabChanged, this,
            [this] { selectTab(m_purchasePresentation.selectedSettingsTab()); });

    connect(m_viewUpdate, &QPushButton::clicked, this, [this] {
        // The updater records the request, once for every caller.
        m_viewUpdateRequested = true;
        m_updater.checkForUpdates();
    });
    connect(skip, &QPushButton::clicked, &m_updater, &QorvelUpdater::skipAvailableVersion);
    connect(&m_updater, &QorvelUpdater::availableVersionChanged, this, &SettingsView::refreshBanner);
    connect(&m_updater, &QorvelUpdater::canCheckForUpdatesChanged, this, &SettingsView::refreshBanner);
    connect(&m_updater, &QorvelUpdater::updateCheckFinished, this, [this](const UpdateCheckResult &result) {
        // "View Update…" opens the update's page once the check confirms it; other outcomes show in
        // the About tab.
        const bool requested = std::exchange(m_viewUpdateRequested, false);
        if (requested && result.kind == UpdateCheckResult::Kind::updateAvailable)
            m_updater.openAvailableUpdatePage();
        else if (requested)
            selectTab(QorvelSettingsTab::about);
    });

    connect(&m_authService, &QorvelAuthService::sessionChanged, this, [this] {
        if (isVisible())
            handleSession();
    });
    if (history)
        connect(history, &QorvelCorrectionHistory::qorvelCorrectionHistoryDidChange, this, &SettingsView::reloadHistory);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            return;
        m_launchAtLogin->refresh();
        m_inputPermissions->refresh();
    });
    refreshBanner();
    reloadHistory();
}

SettingsView::~SettingsView()
{
    // Only the monitor: the widgets below are already on their way out.
    if (m_keyboardFocusVisibilityMonitor)
        m_environment.events->remove(*m_keyboardFocusVisibilityMonitor);
}

QWidget *SettingsView::tab(QorvelSettingsTab tab) const
{
    for (const auto &[each, page] : m_tabPages)
        if (each == tab)
            return page;
    return nullptr;
}

void SettingsView::selectTab(QorvelSettingsTab tab)
{
    if (QWidget *page = this->tab(tab))
        m_tabs->setCurrentWidget(page);
}

void SettingsView::refreshBanner()
{
    const QString version = m_updater.availableVersion();
    m_banner->setVisible(!version.isEmpty());
    m_bannerText->setText(QStringLiteral("Qorvel ") + version + QStringLiteral(" is available."));
    m_viewUpdate->setEnabled(m_updater.canCheckForUpdates());
}

void SettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    m_updater.refreshUpdateAvailability();
    stopKeyboardFocusVisibilityMonitor();
    startKeyboardFocusVisibilityMonitor();
    if (m_environment.resaveCloudConfiguration)
        m_environment.resaveCloudConfiguration();
    m_qorvelCloudConfigured = m_environment.isCloudConfigured && m_environment.isCloudConfigured();
    m_general->accountSection()->emailField()->setText(m_authService.displayEmail());
    reloadHistory();
    m_launchAtLogin->refresh();
    m_inputPermissions->refresh();
    if (m_environment.synchronizeCloudState)
        m_environment.synchronizeCloudState(false);
    // The session publisher hands its current value to each new subscriber.
    handleSession();
}

void SettingsView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous())
        return;
    m_authService.cancelAccountDeletion();
    if (auto *deletion = m_general->deletionSection())
        deletion->clearInputs();
    stopKeyboardFocusVisibilityMonitor();
    m_purchasePresentation.hide();
}

void SettingsView::handleSession()
{
    if (!m_authService.isSignedIn()) {
        if (auto *deletion = m_general->deletionSection())
            deletion->clearInputs();
        m_purchasePresentation.hide();
    }
    if (m_authService.isSignedIn()) {
        if (m_environment.synchronizeCloudState)
            m_environment.synchronizeCloudState(true);
    } else if (m_environment.refreshAccount) {
        m_environment.refreshAccount();
    }
}

void SettingsView::reloadHistory()
{
    QorvelCorrectionHistory *history = m_environment.history;
    const bool enabled = history ? history->isEnabled() : true;
    m_history->show(history ? history->load() : QList<QorvelCorrectionHistoryEntry>(), enabled);
}

void SettingsView::startKeyboardFocusVisibilityMonitor()
{
    QPointer<SettingsView> self(this);
    m_keyboardFocusVisibilityMonitor = m_environment.events->add(
        ApplicationEventMonitor::Mask::keyDown | ApplicationEventMonitor::Mask::mouseDown
            | ApplicationEventMonitor::Mask::listenOnly,
        [self](const ApplicationEvent &event) {
            if (!self)
                return false;
            if (event.kind == ApplicationEvent::Kind::mouseDown) {
                self->setKeyboardFocusVisible(false);
            } else if (event.key.keyCode == tabKeyCode) {
                self->setKeyboardFocusVisible(true);
            } else if (event.key.keyCode == escapeKeyCode) {
                self->setKeyboardFocusVisible(false);
                if (QWidget *window = QApplication::activeWindow())
                    if (QWidget *focused = window->focusWidget())
                        focused->clearFocus();
            }
            return false;
        });
}

void SettingsView::stopKeyboardFocusVisibilityMonitor()
{
    if (m_keyboardFocusVisibilityMonitor) {
        m_environment.events->remove(*m_keyboardFocusVisibilityMonitor);
        m_keyboardFocusVisibilityMonitor.reset();
    }
    setKeyboardFocusVisible(false);
}

void SettingsView::setKeyboardFocusVisible(bool visible)
{
    m_isKeyboardFocusVisible = visible;
    setQorvelKeyboardFocusVisible(this, visible);
}

} // namespace qorvel
