#pragma once

#include "settings/SettingsEnvironment.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace qorvel {

class ConnectivityService;
class CorrectionShortcutControl;
class CreditPurchasePresentation;
class InputPermissionCoordinator;
class LaunchAtLoginSettings;
class OptionalCorrectionShortcutSettings;
class QorvelAuthService;
class QorvelSpokenSlider;
class QorvelCloudService;
class QorvelPaymentService;
class SegmentedPicker;
class SettingsAccountDeletionSection;
class SettingsAccountSection;

// The services and window-owned objects the General tab binds.
struct SettingsGeneralTabServices {
    ConnectivityService &connectivity;
    QorvelCloudService &cloud;
    QorvelAuthService &auth;
    QorvelPaymentService &payment;
    CreditPurchasePresentation &purchasePresentation;
    LaunchAtLoginSettings &launchAtLogin;
    InputPermissionCoordinator &inputPermissions;
    std::function<void()> restartOnboarding;
};

// The General tab: one grouped form of every option other than history and About. It holds no state
// of its own: each control writes its preference at once or calls a service.
class SettingsGeneralTab : public QWidget {
    Q_OBJECT
public:
    SettingsGeneralTab(SettingsGeneralTabServices services, const SettingsEnvironment &environment,
                       QWidget *parent = nullptr);

    SettingsAccountSection *accountSection() const { return m_account; }
    // None in a test-backend build with its own sign-in.
    SettingsAccountDeletionSection *deletionSection() const { return m_deletion; }
    QWidget *creditPacksHost() const { return m_creditPacks; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    QWidget *buildOptions();
    QWidget *buildEngine();
    QWidget *buildShortcuts();
    QWidget *buildKeyboard();
    QWidget *buildPermissions();
    QWidget *buildOnboarding();

    SettingsGeneralTabServices m_services;
    SettingsEnvironment m_environment;
    bool m_hasBeenShown = false;
    QVBoxLayout *m_form;
    SettingsAccountSection *m_account;
    SettingsAccountDeletionSection *m_deletion = nullptr;

    QCheckBox *m_launchAtLogin = nullptr;
    QLabel *m_launchAtLoginApproval = nullptr;
    QLabel *m_launchAtLoginError = nullptr;
    QLabel *m_iconsHint;
    QWidget *m_compactFeedback;
    SegmentedPicker *m_compactPicker;
    QWidget *m_previewDuration;
    QLabel *m_previewDurationValue;
    QorvelSpokenSlider *m_previewSlider;
    QLabel *m_balance;
    QWidget *m_balanceSpinner;
    QPushButton *m_topUp;
    QWidget *m_creditPacks;
    QPointer<QWidget> m_creditPurchaseView;
    QLabel *m_speedNote;
    QComboBox *m_speedPicker;
    QLabel *m_networkStatus;
    QLabel *m_cloudStatus;
    QWidget *m_secondShortcut;
    QComboBox *m_layoutPicker;
    QLabel *m_permissionSymbol;
    QLabel *m_permissionDetail;
    QLabel *m_permissionReason;
    QPushButton *m_permissionButton;
};

} // namespace qorvel
