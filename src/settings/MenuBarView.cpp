#include "settings/MenuBarView.h"

#include "accounts/QorvelAuthService.h"
#include "cloud/ConnectivityService.h"
#include "cloud/QorvelCloudService.h"
#include "core/Preferences.h"
#include "foundation/QorvelAppEnvironment.h"
#include "model/CloudCorrectionModel.h"
#include "platform/InputPermission.h"
#include "settings/SettingsPresentation.h"
#include "ui/QorvelPalette.h"
#include "ui/QorvelSymbol.h"
#include "ui/QorvelTypeScale.h"
#include "ui/QorvelWidgets.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace qorvel {

using namespace QorvelWidgets;

namespace {

QLabel *text(QWidget *parent, const QString &name, int pixelSize, QFont::Weight weight, const QString &value = {})
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(QorvelTypeScale::font(pixelSize, weight));
    label->setText(value);
    return label;
}

// A filled rounded surface behind a group, in the text colour at low opacity.
void fill(QWidget *widget, float opacity)
{
    widget->setAttribute(Qt::WA_StyledBackground);
    QColor ground = widget->palette().color(QPalette::WindowText);
    ground.setAlphaF(opacity * 0.2f);
    widget->setStyleSheet(QStringLiteral("#%1 { background: rgba(%2,%3,%4,%5); border-radius: 10px; }")
                              .arg(widget->objectName())
                              .arg(ground.red())
                              .arg(ground.green())
                              .arg(ground.blue())
                              .arg(ground.alpha()));
}

// A small padlock (10 points), drawn since the desktop's fonts may lack the symbol.
QPixmap lockPixmap(const QColor &colour, qreal ratio)
{
    QPixmap pixmap(QSize(10, 12) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1.6));
    painter.drawArc(QRectF(2.2, 0.8, 5.6, 7), 0, 180 * 16);
    painter.drawLine(QPointF(2.2, 4.3), QPointF(2.2, 5.5));
    painter.drawLine(QPointF(7.8, 4.3), QPointF(7.8, 5.5));
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(QRectF(0.5, 5.2, 9, 6.3), 1.5, 1.5);
    return pixmap;
}

QString colourCss(const QColor &colour)
{
    return QStringLiteral("color: %1;").arg(colour.name());
}

} // namespace

MenuBarView::MenuBarView(QorvelCloudService &cloudService, ConnectivityService &connectivityService,
                         QorvelAuthService &authService, UserDefaults &defaults, InputPermission &permission,
                         Hooks hooks, std::function<void()> openPreferences, std::function<void()> openCreditPacks,
                         QWidget *parent)
    : QWidget(parent), m_cloudService(cloudService), m_connectivityService(connectivityService),
      m_authService(authService), m_defaults(defaults), m_permission(permission),
      m_isInputPermissionGranted(permission.isTrusted()), m_hooks(std::move(hooks)),
      m_openPreferences(std::move(openPreferences)), m_openCreditPacks(std::move(openCreditPacks)),
      m_wasOnline(connectivityService.isOnline())
{
    setObjectName(QStringLiteral("menuBarView"));
    setFixedWidth(306);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(14);

    // Header: name and engine badge, the status pill at the top-trailing corner.
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("header"));
    header->setMinimumHeight(47);
    // One grid cell holds both: the pill lies over the header's top-trailing corner.
    auto *headerLayout = new QGridLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    auto *identity = new QVBoxLayout;
    identity->setSpacing(7);
    identity->addWidget(text(header, QStringLiteral("menuBarTitle"), QorvelTypeScale::popoverTitle, QFont::DemiBold,
                             QorvelAppEnvironment::displayName()));
    m_badge = new QWidget(header);
    m_badge->setObjectName(QStringLiteral("engineBadge"));
    m_badge->setFixedSize(48, 24);
    fill(m_badge, 0.55f);
    m_badge->setAccessibleName(QStringLiteral("Secure cloud engine"));
    auto *badge = new QHBoxLayout(m_badge);
    badge->setContentsMargins(4, 0, 4, 0);
    badge->setSpacing(4);
    auto *lock = new QLabel(m_badge);
    lock->setObjectName(QStringLiteral("engineBadgeLock"));
    lock->setPixmap(lockPixmap(QorvelPalette::secondaryText(palette()), devicePixelRatioF()));
    badge->addWidget(lock);
    m_badgeCloud = text(m_badge, QStringLiteral("engineBadgeCloud"), QorvelTypeScale::body, QFont::DemiBold,
                        QStringLiteral("\u2601"));
    badge->addWidget(m_badgeCloud);
    identity->addWidget(m_badge, 0, Qt::AlignHCenter);
    headerLayout->addLayout(identity, 0, 0, Qt::AlignCenter);

    m_pill = new QWidget(header);
    m_pill->setObjectName(QStringLiteral("statusBadge"));
    fill(m_pill, 1.0f);
    m_pill->setAccessibleName(QStringLiteral("Qorvel status"));
    auto *pill = new QHBoxLayout(m_pill);
    pill->setContentsMargins(8, 5, 8, 5);
    pill->setSpacing(5);
    m_pillDot = text(m_pill, QStringLiteral("statusDot"), QorvelTypeScale::caption, QFont::Normal, QStringLiteral("\u25CF"));
    pill->addWidget(m_pillDot);
    m_pillText = text(m_pill, QStringLiteral("statusText"), QorvelTypeScale::footnote, QFont::Medium);
    pill->addWidget(m_pillText);
    headerLayout->addWidget(m_pill, 0, 0, Qt::AlignTop | Qt::AlignRight);
    layout->addWidget(header);

    // Speed card (display only).
    auto *card = new QWidget(this);
    card->setObjectName(QStringLiteral("cloudModeCard"));
    // 52 high at the least; taller when the face's lines need it.
    card->setFixedWidth(220);
    card->setMinimumHeight(52);
    fill(card, 0.5f);
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(12, 4, 12, 4);
    cardLayout->setSpacing(2);
    m_speedBolts = text(card, QStringLiteral("cloudModeBolts"), QorvelTypeScale::footnote, QFont::DemiBold);
    m_speedBolts->setStyleSheet(colourCss(QorvelPalette::blue()));
    cardLayout->addWidget(m_speedBolts);
    m_speed = text(card, QStringLiteral("cloudModeTitle"), QorvelTypeScale::body, QFont::DemiBold);
    cardLayout->addWidget(m_speed);
    auto *retention = text(card, QStringLiteral("cloudModeRetention"), QorvelTypeScale::caption, QFont::Normal,
                           QStringLiteral("Zero Data Retention \u00B7 TLS 1.3"));
    setSecondary(retention);
    cardLayout->addWidget(retention);
    layout->addWidget(card, 0, Qt::AlignHCenter);

    // Balance row: one button, the whole row clickable.
    m_balanceRow = new QPushButton(this);
    m_balanceRow->setObjectName(QStringLiteral("cloudBalanceRow"));
    m_balanceRow->setFlat(true);
    m_balanceRow->setMinimumHeight(26);
    auto *balance = new QHBoxLayout(m_balanceRow);
    balance->setContentsMargins(8, 5, 8, 5);
    balance->setSpacing(6);
    balance->addStretch();
    auto *card_ = text(m_balanceRow, QStringLiteral("cloudBalanceSymbol"), QorvelTypeScale::caption, QFont::Medium,
                       QStringLiteral("\u25AD"));
    setSecondary(card_);
    balance->addWidget(card_);
    m_balanceText = text(m_balanceRow, QStringLiteral("cloudBalanceText"), QorvelTypeScale::footnote, QFont::Medium);
    setSecondary(m_balanceText);
    balance->addWidget(m_balanceText);
    m_balancePlus = text(m_balanceRow, QStringLiteral("cloudBalancePlus"), QorvelTypeScale::caption, QFont::Medium,
                         QStringLiteral("\u2295"));
    m_balancePlus->setStyleSheet(colourCss(QorvelPalette::blue()));
    balance->addWidget(m_balancePlus);
    auto *spinner = new QProgressBar(m_balanceRow);
    spinner->setObjectName(QStringLiteral("cloudBalanceRefreshing"));
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(10, 10);
    spinner->setAccessibleName(QStringLiteral("Refreshing balance"));
    m_balanceSpinner = spinner;
    balance->addWidget(spinner);
    balance->addStretch();
    for (auto *child : m_balanceRow->findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(m_balanceRow);
    connect(m_balanceRow, &QPushButton::clicked, this, [this] {
        if (m_authService.isSignedIn())
            m_openCreditPacks();
        else
            m_openPreferences();
    });

    // Low-credit warning.
    m_creditWarning = new QPushButton(this);
    m_creditWarning->setObjectName(QStringLiteral("creditWarning"));
    m_creditWarning->setFlat(true);
    m_creditWarning->setAccessibleName(QStringLiteral("Low credit. Your next correction may be blocked."));
    m_creditWarning->setAccessibleDescription(QStringLiteral("Choose a Qorvel credit pack"));
    m_creditWarning->setStyleSheet(
        QStringLiteral("#creditWarning { background: rgba(255,149,0,31); border-radius: 9px; border: none; }"));
    auto *warning = new QHBoxLayout(m_creditWarning);
    warning->setContentsMargins(9, 9, 9, 9);
    warning->setSpacing(8);
    auto *triangle = text(m_creditWarning, QStringLiteral("creditWarningSymbol"), QorvelTypeScale::body, QFont::Normal,
                          QStringLiteral("\u26A0"));
    triangle->setStyleSheet(colourCss(QorvelPalette::color(StatusTone::orange)));
    warning->addWidget(triangle, 0, Qt::AlignTop);
    auto *warningTexts = new QVBoxLayout;
    warningTexts->setSpacing(2);
    auto *warningTitle = text(m_creditWarning, QStringLiteral("creditWarningTitle"), QorvelTypeScale::footnote,
                              QFont::DemiBold, QStringLiteral("Low credit"));
    warningTitle->setAlignment(Qt::AlignLeft);
    warningTexts->addWidget(warningTitle);
    auto *warningText = text(m_creditWarning, QStringLiteral("creditWarningText"), QorvelTypeScale::caption,
                             QFont::Normal, QStringLiteral("Your next correction may be blocked. Please top up."));
    warningText->setAlignment(Qt::AlignLeft);
    warningText->setWordWrap(true);
    setSecondary(warningText);
    warningTexts->addWidget(warningText);
    warning->addLayout(warningTexts, 1);
    for (auto *child : m_creditWarning->findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_creditWarning->setMinimumHeight(64);
    layout->addWidget(m_creditWarning);
    connect(m_creditWarning, &QPushButton::clicked, this, [this] { m_openCreditPacks(); });

    // Footer.
    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(0, 2, 0, 0);
    footer->setSpacing(8);
    auto *settings = new QPushButton(QStringLiteral("Settings"), this);
    settings->setObjectName(QStringLiteral("menuBarSettingsButton"));
    settings->setFlat(true);
    settings->setFont(QorvelTypeScale::font(QorvelTypeScale::detail));
    // The gear is a picture, so a screen reader says "Settings" alone.
    settings->setIcon(QorvelSymbols::glyph(QStringLiteral("\u2699"), settings->font(),
                                           settings->palette().color(QPalette::ButtonText), devicePixelRatioF()));
    connect(settings, &QPushButton::clicked, this, [this] { m_openPreferences(); });
    auto *quit = new QPushButton(QStringLiteral("Quit"), this);
    quit->setObjectName(QStringLiteral("menuBarQuitButton"));
    quit->setFlat(true);
    quit->setFont(QorvelTypeScale::font(QorvelTypeScale::detail));
    connect(quit, &QPushButton::clicked, this, [] { QCoreApplication::quit(); });
    footer->addWidget(settings);
    footer->addStretch();
    footer->addWidget(quit);
    layout->addLayout(footer);

    const auto update = [this] { refresh(); };
    connect(&m_cloudService, &QorvelCloudService::accountChanged, this, update);
    connect(&m_cloudService, &QorvelCloudService::loadingErrorChanged, this, update);
    connect(&m_cloudService, &QorvelCloudService::isRefreshingAccountChanged, this, update);
    connect(&m_connectivityService, &ConnectivityService::isOnlineChanged, this, [this](bool online) {
        refresh();
        // Reports repeat unchanged values: only coming back online synchronises.
        const bool cameBack = online && !m_wasOnline;
        m_wasOnline = online;
        if (cameBack)
            synchronizeCloudIfNeeded(false);
    });
    connect(&m_authService, &QorvelAuthService::sessionChanged, this, [this] {
        refresh();
        if (m_authService.isSignedIn())
            synchronizeCloudIfNeeded(true);
    });
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString &key) {
        if (key == Preferences::cloudModel.key)
            refresh();
    });
    m_permission.startWatching();
    connect(&m_permission, &InputPermission::changed, this, [this] {
        m_isInputPermissionGranted = m_permission.isTrusted();
        refresh();
    });
    refresh();
}

MenuBarState MenuBarView::state() const
{
    const auto &account = m_cloudService.account();
    return MenuBarState{
        .isSignedIn = m_authService.isSignedIn(),
        .availableCredits = account ? std::optional(account->availableCredits) : std::nullopt,
        .hasLoadingError = m_cloudService.loadingError().has_value(),
        .isOnline = m_connectivityService.isOnline(),
        .isCloudConfigured = m_hooks.isCloudConfigured && m_hooks.isCloudConfigured(),
        .isInputPermissionGranted = m_isInputPermissionGranted,
    };
}

void MenuBarView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_isInputPermissionGranted = m_permission.isTrusted();
    refresh();
    synchronizeCloudIfNeeded(false);
}

void MenuBarView::synchronizeCloudIfNeeded(bool force)
{
    if (!m_connectivityService.isOnline() || !m_hooks.synchronizeCloudState)
        return;
    m_hooks.synchronizeCloudState(force);
}

void MenuBarView::refresh()
{
    const MenuBarState current = state();
    const bool ready = MenuBarPresentation::engineReady(current);
    m_badgeCloud->setStyleSheet(colourCss(ready ? QorvelPalette::blue() : QorvelPalette::color(StatusTone::orange)));
    m_badge->setAccessibleDescription(ready ? QStringLiteral("Ready") : QStringLiteral("Unavailable"));

    const QString status = MenuBarPresentation::statusText(current);
    m_pillText->setText(status);
    m_pillDot->setStyleSheet(colourCss(QorvelPalette::color(MenuBarPresentation::statusColor(current))));
    m_pill->setAccessibleDescription(status);

    const auto model = CloudCorrectionModel::current(m_defaults);
    m_speedBolts->setText(QString(model.speedBoltCount(), QChar(0x26A1)));
    m_speed->setText(model.title());

    const QString balance = MenuBarPresentation::balanceText(current);
    m_balanceText->setText(balance);
    m_balancePlus->setVisible(current.isSignedIn);
    m_balanceSpinner->setVisible(m_cloudService.isRefreshingAccount());
    if (current.isSignedIn) {
        m_balanceRow->setAccessibleName(QStringLiteral("Remaining balance"));
        m_balanceRow->setAccessibleDescription(balance + QStringLiteral(". Choose a Qorvel credit pack"));
    } else {
        m_balanceRow->setAccessibleName(QStringLiteral("Qorvel account"));
        m_balanceRow->setAccessibleDescription(QStringLiteral("Sign in required. Open Settings to sign in"));
    }
    m_creditWarning->setVisible(MenuBarPresentation::isLowOnCredit(current));
}

} // namespace qorvel
