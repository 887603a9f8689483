#include "settings/SettingsGeneralTab.h"

#include "accounts/QorvelAuthService.h"
#include "capture/InputPermissionCoordinator.h"
#include "checkout/CreditPurchasePresentation.h"
#include "checkout/CreditPurchaseView.h"
#include "cloud/ConnectivityService.h"
#include "cloud/QorvelCloudService.h"
#include "core/Preferences.h"
#include "correction/toast/CompactCorrectionPresentation.h"
#include "correction/trigger/CorrectionShortcutPreferences.h"
#include "correction/trigger/views/CorrectionModePicker.h"
#include "correction/trigger/views/CorrectionShortcutControl.h"
#include "correction/trigger/views/OneKeyCorrectionOption.h"
#include "correction/trigger/views/OptionalCorrectionShortcutSettings.h"
#include "foundation/LaunchAtLoginSettings.h"
#include "foundation/QorvelAppEnvironment.h"
#include "model/CloudCorrectionModel.h"
#include "model/PhysicalKeyboardLayout.h"
#include "settings/CorrectionLanguageSettings.h"
#include "settings/SettingsAccountSection.h"
#include "settings/SettingsPresentation.h"
#include "ui/QorvelKeyboardFocusRing.h"
#include "ui/QorvelPalette.h"
#include "ui/QorvelScrolling.h"
#include "ui/QorvelSpokenSlider.h"
#include "ui/QorvelSymbol.h"
#include "ui/QorvelWidgets.h"
#include "ui/SegmentedPicker.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>

#include <QVBoxLayout>

#include <cmath>

namespace qorvel {

using namespace QorvelWidgets;

namespace {

// A collapsible caption group ("Privacy", "How this permission is used").
QWidget *disclosure(QWidget *parent, const QString &name, const QString &title, const QString &text)
{
    auto *box = new QWidget(parent);
    box->setObjectName(name);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *toggle = new QPushButton(disclosureArrow(false) + QLatin1Char(' ') + title, box);
    toggle->setObjectName(name + QStringLiteral("Disclosure"));
    toggle->setFlat(true);
    toggle->setStyleSheet(QStringLiteral("text-align: left"));
    layout->addWidget(toggle);
    auto *caption = label(box, name + QStringLiteral("Caption"), TextStyle::caption, text);
    setSecondary(caption);
    caption->hide();
    layout->addWidget(caption);
    QObject::connect(toggle, &QPushButton::clicked, caption, [toggle, caption, title] {
        caption->setVisible(!caption->isVisible());
        toggle->setText(disclosureArrow(caption->isVisible()) + QLatin1Char(' ') + title);
    });
    return box;
}

} // namespace

SettingsGeneralTab::SettingsGeneralTab(SettingsGeneralTabServices services, const SettingsEnvironment &environment,
                                       QWidget *parent)
    : QWidget(parent), m_services(std::move(services)), m_environment(environment)
{
    setObjectName(QStringLiteral("settingsGeneralTab"));
    m_form = new QVBoxLayout(this);
    m_form->setSpacing(18);
    m_form->addWidget(section(this, QStringLiteral("optionsSection"), QString(), buildOptions()));
    m_account = new SettingsAccountSection(m_services.auth, m_environment);
    m_form->addWidget(section(this, QStringLiteral("accountSection"), QStringLiteral("Qorvel Account"), m_account));
    m_form->addWidget(section(this, QStringLiteral("engineSection"), QStringLiteral("Engine"), buildEngine()));
    m_form->addWidget(
        section(this, QStringLiteral("shortcutsSection"), QStringLiteral("Correction shortcuts"), buildShortcuts()));
    m_form->addWidget(section(this, QStringLiteral("languageSection"), QStringLiteral("Language"),
                              new CorrectionLanguageSettings(*m_environment.defaults)));
    m_form->addWidget(section(this, QStringLiteral("keyboardSection"), QStringLiteral("Keyboard"), buildKeyboard()));
    m_form->addWidget(section(this, QStringLiteral("permissionsSection"), QStringLiteral("Input Control Permissions"),
                              buildPermissions()));
    m_form->addWidget(section(this, QStringLiteral("onboardingSection"), QStringLiteral("Onboarding"), buildOnboarding()));
    // The test backend's own sign-in has no deletion.
    if (!m_environment.configuration().usesVPSPrototypeAuth()) {
        m_deletion = new SettingsAccountDeletionSection(m_services.auth, m_environment, this);
        m_form->addWidget(m_deletion);
        // The section leaves with the account; its outcome shows in the account section above.
        connect(m_deletion, &SettingsAccountDeletionSection::accountDeleted, m_account,
                &SettingsAccountSection::revealMessages);
    }
    m_form->addStretch();

    const auto update = [this] { refresh(); };
    connect(m_environment.defaults, &UserDefaults::changed, this, update);
    connect(&m_services.auth, &QorvelAuthService::sessionChanged, this, update);
    connect(&m_services.cloud, &QorvelCloudService::accountChanged, this, update);
    connect(&m_services.cloud, &QorvelCloudService::isRefreshingAccountChanged, this, update);
    connect(&m_services.connectivity, &ConnectivityService::isOnlineChanged, this, update);
    connect(&m_services.purchasePresentation, &CreditPurchasePresentation::isExpandedChanged, this, update);
    // Asked for from the popover while the window was open and scrolled elsewhere, the packs come
    // into view.
    connect(&m_services.purchasePresentation, &CreditPurchasePresentation::shown, this,
            [this] { revealInScrollArea(m_creditPacks); });
    connect(&m_services.launchAtLogin, &LaunchAtLoginSettings::statusChanged, this, update);
    connect(&m_services.launchAtLogin, &LaunchAtLoginSettings::errorMessageChanged, this, update);
    connect(&m_services.inputPermissions, &InputPermissionCoordinator::stateChanged, this, update);
    connect(&m_services.inputPermissions, &InputPermissionCoordinator::attemptedRequestsChanged, this, update);
    refresh();
}

QWidget *SettingsGeneralTab::buildOptions()
{
    UserDefaults &defaults = *m_environment.defaults;
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);

    if (m_environment.configuration().isTestBuild()) {
        auto *notice = label(body, QStringLiteral("launchAtLoginTestBuild"), TextStyle::body,
                             QStringLiteral("Test build \u00B7 Launch at login disabled"));
        setSecondary(notice);
        layout->addWidget(notice);
    } else {
        m_launchAtLogin = new QCheckBox(QStringLiteral("Launch at login"), body);
        m_launchAtLogin->setObjectName(QStringLiteral("launchAtLoginSwitch"));
        connect(m_launchAtLogin, &QCheckBox::toggled, this, [this](bool on) { m_services.launchAtLogin.setEnabled(on); });
        layout->addWidget(m_launchAtLogin);
        m_launchAtLoginApproval
            = label(body, QStringLiteral("launchAtLoginApproval"), TextStyle::caption,
                    QStringLiteral("Allow Qorvel in your desktop settings to enable launch at login."));
        setSecondary(m_launchAtLoginApproval);
        layout->addWidget(m_launchAtLoginApproval);
    }
    m_launchAtLoginError = label(body, QStringLiteral("launchAtLoginError"), TextStyle::caption);
    setTone(m_launchAtLoginError, StatusTone::red);
    layout->addWidget(m_launchAtLoginError);

    const auto addSwitch = [&](const BoolPreference &preference, const QString &title) {
        auto *box = preferenceSwitch(body, defaults, preference, title);
        qorvelKeyboardFocusRing(box, 7);
        layout->addWidget(box);
    };
    addSwitch(Preferences::showMenuBarIcon, QStringLiteral("Show icon in the panel's status area"));
    addSwitch(Preferences::showDockIcon, QStringLiteral("Show in taskbar"));
    m_iconsHint = label(body, QStringLiteral("iconsHiddenHint"), TextStyle::caption,
                        QStringLiteral("To reach Settings, open Qorvel again from your applications menu."));
    setSecondary(m_iconsHint);
    layout->addWidget(m_iconsHint);
    addSwitch(Preferences::autoCorrect, QStringLiteral("Automatic correction"));
    addSwitch(Preferences::showNotifications, QStringLiteral("Correction preview"));

    m_compactFeedback = new QWidget(body);
    m_compactFeedback->setObjectName(QStringLiteral("compactFeedback"));
    auto *compact = new QHBoxLayout(m_compactFeedback);
    compact->setContentsMargins(0, 0, 0, 0);
    compact->addWidget(label(m_compactFeedback, QStringLiteral("compactFeedbackLabel"), TextStyle::body,
                             QStringLiteral("Compact feedback")));
    compact->addStretch();
    QList<QPair<QString, QString>> presentations;
    for (const auto presentation : CompactCorrectionPresentation::allCases())
        presentations.append({presentation.title(), presentation.rawValue()});
    m_compactPicker = new SegmentedPicker(presentations, m_compactFeedback);
    m_compactPicker->setObjectName(QStringLiteral("compactFeedbackPicker"));
    for (auto *segment : m_compactPicker->segments())
        qorvelKeyboardFocusRing(segment, 7);
    connect(m_compactPicker, &SegmentedPicker::chosen, this, [this](const QString &value) {
        Preferences::compactCorrectionPresentation.write(*m_environment.defaults, value);
    });
    compact->addWidget(m_compactPicker);
    layout->addWidget(m_compactFeedback);

    m_previewDuration = new QWidget(body);
    m_previewDuration->setObjectName(QStringLiteral("previewDuration"));
    auto *duration = new QVBoxLayout(m_previewDuration);
    duration->setContentsMargins(0, 0, 0, 0);
    duration->setSpacing(6);
    auto *durationRow = new QHBoxLayout;
    durationRow->addWidget(label(m_previewDuration, QStringLiteral("previewDurationLabel"), TextStyle::body,
                                 QStringLiteral("Preview duration")));
    durationRow->addStretch();
    m_previewDurationValue = label(m_previewDuration, QStringLiteral("previewDurationValue"), TextStyle::body);
    m_previewDurationValue->setWordWrap(false);
    setSecondary(m_previewDurationValue);
    durationRow->addWidget(m_previewDurationValue);
    duration->addLayout(durationRow);
    m_previewSlider = new QorvelSpokenSlider(
        Qt::Horizontal, [](int seconds) { return SettingsPresentation::previewDurationAccessibilityValue(seconds); },
        m_previewDuration);
    m_previewSlider->setObjectName(QStringLiteral("previewDurationSlider"));
    m_previewSlider->setRange(Preferences::correctionPreviewDuration.controlMinimum,
                              Preferences::correctionPreviewDuration.controlMaximum);
    m_previewSlider->setSingleStep(1);
    m_previewSlider->setPageStep(1);
    m_previewSlider->setAccessibleName(QStringLiteral("Preview duration"));
    m_previewSlider->setAccessibleDescription(QStringLiteral("Controls how long the correction preview remains visible"));
    connect(m_previewSlider, &QSlider::valueChanged, this,
            [this](int seconds) { Preferences::correctionPreviewDuration.write(*m_environment.defaults, seconds); });
    duration->addWidget(m_previewSlider);
    layout->addWidget(m_previewDuration);
    return body;
}

QWidget *SettingsGeneralTab::buildEngine()
{
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *balanceRow = new QHBoxLayout;
    balanceRow->addWidget(label(body, QStringLiteral("balanceLabel"), TextStyle::body,
                                QStringLiteral("Remaining balance")));
    balanceRow->addStretch();
    auto *spinner = new QProgressBar(body);
    spinner->setObjectName(QStringLiteral("balanceRefreshing"));
    spinner->setRange(0, 0);
    spinner->setFixedSize(40, 8);
    spinner->setTextVisible(false);
    spinner->setAccessibleName(QStringLiteral("Refreshing balance"));
    m_balanceSpinner = spinner;
    balanceRow->addWidget(spinner);
    m_balance = label(body, QStringLiteral("balanceText"), TextStyle::headline);
    m_balance->setWordWrap(false);
    balanceRow->addWidget(m_balance);
    m_topUp = new QPushButton(body);
    m_topUp->setObjectName(QStringLiteral("topUpButton"));
    connect(m_topUp, &QPushButton::clicked, this, [this] {
        m_services.purchasePresentation.toggle();
    });
    balanceRow->addWidget(m_topUp);
    layout->addLayout(balanceRow);

    m_creditPacks = new QWidget(body);
    m_creditPacks->setObjectName(QStringLiteral("creditPacksHost"));
    new QVBoxLayout(m_creditPacks);
    m_creditPacks->layout()->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_creditPacks);

    auto *speedRow = new QHBoxLayout;
    speedRow->setSpacing(12);
    speedRow->addWidget(label(body, QStringLiteral("speedLabel"), TextStyle::body, QStringLiteral("Speed")));
    speedRow->addStretch();
    m_speedNote = label(body, QStringLiteral("speedCreditNote"), TextStyle::caption);
    m_speedNote->setWordWrap(false);
    setSecondary(m_speedNote);
    speedRow->addWidget(m_speedNote);
    QList<QPair<QString, QString>> speeds;
    for (const auto model : CloudCorrectionModel::allCases())
        speeds.append({model.title(), model.rawValue()});
    m_speedPicker = preferencePicker(body, QStringLiteral("speedPicker"), speeds, *m_environment.defaults,
                                     Preferences::cloudModel);
    m_speedPicker->setAccessibleName(QStringLiteral("Speed"));
    speedRow->addWidget(m_speedPicker);
    layout->addLayout(speedRow);

    auto *statusRow = new QHBoxLayout;
    m_networkStatus = label(body, QStringLiteral("networkStatus"), TextStyle::caption);
    m_networkStatus->setWordWrap(false);
    statusRow->addWidget(m_networkStatus);
    statusRow->addStretch();
    m_cloudStatus = label(body, QStringLiteral("cloudStatus"), TextStyle::caption);
    m_cloudStatus->setWordWrap(false);
    statusRow->addWidget(m_cloudStatus);
    layout->addLayout(statusRow);

    layout->addWidget(disclosure(body, QStringLiteral("privacy"), QStringLiteral("Privacy"),
                                 QStringLiteral("Cloud sends only the text being corrected over encrypted TLS 1.3 "
                                                "connections. It uses Zero Data Retention and your text is never used "
                                                "for AI training.")));
    return body;
}

QWidget *SettingsGeneralTab::buildShortcuts()
{
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new CorrectionModePicker(*m_environment.defaults, false, false, body));
    layout->addWidget(
        new CorrectionShortcutControl(CorrectionShortcutAction::primary, m_environment.shortcuts(), body));
    layout->addWidget(new OneKeyCorrectionOption(*m_environment.defaults, false, body));
    m_secondShortcut = new OptionalCorrectionShortcutSettings(m_environment.shortcuts(), body);
    layout->addWidget(m_secondShortcut);
    return body;
}

QWidget *SettingsGeneralTab::buildKeyboard()
{
    auto *body = new QWidget;
    auto *layout = new QHBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label(body, QStringLiteral("physicalLayoutLabel"), TextStyle::body, QStringLiteral("Physical layout")));
    layout->addStretch();
    QList<QPair<QString, QString>> layouts;
    for (const auto each : PhysicalKeyboardLayouts::allCases())
        layouts.append({PhysicalKeyboardLayouts::title(each), PhysicalKeyboardLayouts::rawValue(each)});
    m_layoutPicker = preferencePicker(body, QStringLiteral("physicalLayoutPicker"), layouts, *m_environment.defaults,
                                      Preferences::physicalKeyboardLayout);
    m_layoutPicker->setAccessibleName(QStringLiteral("Physical layout"));
    layout->addWidget(m_layoutPicker);
    return body;
}

QWidget *SettingsGeneralTab::buildPermissions()
{
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    m_permissionSymbol = label(body, QStringLiteral("permissionSymbol"), TextStyle::headline);
    m_permissionSymbol->setWordWrap(false);
    row->addWidget(m_permissionSymbol);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(label(body, QStringLiteral("permissionTitle"), TextStyle::subheadline,
                           title(InputPermissionKind::accessibility)));
    m_permissionDetail = label(body, QStringLiteral("permissionDetail"), TextStyle::caption);
    setSecondary(m_permissionDetail);
    texts->addWidget(m_permissionDetail);
    row->addLayout(texts, 1);
    m_permissionButton = new QPushButton(body);
    m_permissionButton->setObjectName(QStringLiteral("permissionButton"));
    connect(m_permissionButton, &QPushButton::clicked, this,
            [this] { m_services.inputPermissions.performPrimaryAction(InputPermissionKind::accessibility); });
    row->addWidget(m_permissionButton);
    layout->addLayout(row);
    // Why the permission is missing, and what the user can do about it.
    m_permissionReason = label(body, QStringLiteral("permissionReason"), TextStyle::caption);
    setTone(m_permissionReason, StatusTone::orange);
    layout->addWidget(m_permissionReason);
    layout->addWidget(disclosure(
        body, QStringLiteral("permissionUse"), QStringLiteral("How this permission is used"),
        QorvelAppEnvironment::displayName()
            + QStringLiteral(" uses Linux keyboard control to trigger, copy, and replace text. It refuses password "
                             "fields and the file manager, accepts only copied text, and never reads text through "
                             "accessibility elements.")));
    return body;
}

QWidget *SettingsGeneralTab::buildOnboarding()
{
    auto *body = new QWidget;
    auto *layout = new QHBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *again = new QPushButton(QStringLiteral("Run onboarding again"), body);
    again->setIcon(QorvelSymbols::glyph(QStringLiteral("\u21BB"), again->font(),
                                        again->palette().color(QPalette::ButtonText), devicePixelRatioF()));
    again->setObjectName(QStringLiteral("restartOnboardingButton"));
    again->setEnabled(bool(m_services.restartOnboarding));
    connect(again, &QPushButton::clicked, this, [this] {
        if (m_services.restartOnboarding)
            m_services.restartOnboarding();
    });
    layout->addWidget(again);
    layout->addStretch();
    return body;
}

void SettingsGeneralTab::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window opened for the packs shows them, wherever they sit in the form. Later showings (back
    // from another tab) keep the place the user scrolled to.
    if (event->spontaneous() || std::exchange(m_hasBeenShown, true))
        return;
    if (m_services.purchasePresentation.isExpanded())
        revealInScrollArea(m_creditPacks);
}

void SettingsGeneralTab::refresh()
{
    const UserDefaults &defaults = *m_environment.defaults;
    auto &launch = m_services.launchAtLogin;
    if (m_launchAtLogin) {
        const QSignalBlocker blocker(m_launchAtLogin);
        m_launchAtLogin->setChecked(launch.isEnabled());
        m_launchAtLoginApproval->setVisible(launch.requiresApproval());
    }
    m_launchAtLoginError->setVisible(!launch.errorMessage().isEmpty());
    m_launchAtLoginError->setText(launch.errorMessage());

    m_iconsHint->setVisible(!Preferences::showMenuBarIcon.read(defaults) && !Preferences::showDockIcon.read(defaults));
    const bool previews = Preferences::showNotifications.read(defaults);
    m_compactFeedback->setVisible(!previews);
    m_previewDuration->setVisible(previews);
    m_compactPicker->setValue(Preferences::compactCorrectionPresentation.read(defaults));
    const auto &duration = Preferences::correctionPreviewDuration;
    const double seconds = duration.stored(defaults).value_or(duration.shownWhenUnset);
    m_previewDurationValue->setText(QString::asprintf("%.0f s", seconds));
    {
        const QSignalBlocker blocker(m_previewSlider);
        m_previewSlider->setValue(int(std::lround(seconds)));
    }

    // Engine.
    const bool signedIn = m_services.auth.isSignedIn();
    const auto &account = m_services.cloud.account();
    m_balance->setText(SettingsPresentation::balanceText(
        signedIn, account ? std::optional(account->availableCredits) : std::nullopt));
    m_balanceSpinner->setVisible(m_services.cloud.isRefreshingAccount());
    const bool expanded = m_services.purchasePresentation.isExpanded();
    m_topUp->setText(expanded ? QStringLiteral("Hide packs") : QStringLiteral("Top-up"));
    m_topUp->setAccessibleDescription(expanded ? QStringLiteral("Expanded") : QStringLiteral("Collapsed"));
    m_topUp->setEnabled(signedIn);
    m_creditPacks->setVisible(expanded);
    // The credit-pack view lives only while the packs are expanded.
    if (expanded && !m_creditPurchaseView) {
        auto &presentation = m_services.purchasePresentation;
        m_creditPurchaseView = new CreditPurchaseView(m_services.payment, m_services.cloud, m_services.auth,
                                                      [&presentation] { presentation.hide(); }, presentation,
                                                      *m_environment.defaults, CreditPurchaseView::localeRegion(),
                                                      m_creditPacks);
        m_creditPacks->layout()->addWidget(m_creditPurchaseView);
    } else if (!expanded && m_creditPurchaseView) {
        m_creditPurchaseView->deleteLater();
        m_creditPurchaseView = nullptr;
    }

    const QString speedRaw = Preferences::cloudModel.read(defaults);
    const auto note = CloudCorrectionModel::storedValue(speedRaw).relativeCreditUsageText();
    m_speedNote->setVisible(note.has_value());
    m_speedNote->setText(note.value_or(QString()));
    selectRawValue(m_speedPicker, speedRaw);

    const bool online = m_services.connectivity.isOnline();
    m_networkStatus->setText((online ? QString() : QStringLiteral("\u26A0 "))
                             + SettingsPresentation::networkStatusText(online));
    m_cloudStatus->setText(online ? QStringLiteral("Cloud ready") : QStringLiteral("Internet required"));
    setTone(m_cloudStatus, online ? StatusTone::green : StatusTone::orange);
    if (online)
        setSecondary(m_networkStatus);
    else
        setTone(m_networkStatus, StatusTone::orange);

    // Shortcuts: the second one is the one-key option's to pause.
    m_secondShortcut->setVisible(!CorrectionShortcutPreferences::usesHoldAndDoubleTap(defaults));

    selectRawValue(m_layoutPicker, Preferences::physicalKeyboardLayout.read(defaults));

    // Permission row.
    const auto &permissions = m_services.inputPermissions;
    const bool granted = permissions.isGranted(InputPermissionKind::accessibility);
    m_permissionSymbol->setPixmap(QorvelSymbols::pixmap(
        granted ? QorvelSymbol::checkmarkCircleFill : QorvelSymbol::exclamationmarkCircleFill,
        QorvelPalette::color(granted ? StatusTone::green : StatusTone::orange), 18, devicePixelRatioF()));
    m_permissionDetail->setText(granted ? QStringLiteral("Allowed")
                                        : QStringLiteral("Detect the shortcut, copy, and replace text"));
    const auto action = title(permissions.nextAction(InputPermissionKind::accessibility));
    m_permissionButton->setVisible(permissions.offersAction(InputPermissionKind::accessibility) && action.has_value());
    m_permissionButton->setText(action.value_or(QString()));
    m_permissionReason->setText(granted ? QString() : permissions.unavailableReason());
    m_permissionReason->setVisible(!m_permissionReason->text().isEmpty());
}

} // namespace qorvel
