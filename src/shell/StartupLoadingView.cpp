#include "shell/StartupLoadingView.h"

#include "accounts/QorvelAuthService.h"
#include "capture/InputPermissionCoordinator.h"
#include "cloud/QorvelCloudService.h"
#include "core/Sleeper.h"
#include "foundation/QorvelAppEnvironment.h"
#include "platform/InputPermission.h"
#include "ui/QorvelLogo.h"
#include "ui/QorvelPalette.h"
#include "ui/QorvelTypeScale.h"
#include "ui/QorvelWidgets.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace qorvel {

namespace {

constexpr auto kAccessibility = InputPermissionKind::accessibility;

QLabel *valueLabel(const QString &name, int pixelSize, QFont::Weight weight, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setFont(QorvelTypeScale::font(pixelSize, weight));
    return label;
}

} // namespace

StartupLoadingView::StartupLoadingView(QorvelCloudService &cloudService, QorvelAuthService &authService,
                                       std::function<void()> dismiss, InputPermission &permission, Sleeper &sleeper,
                                       QWidget *parent)
    : QWidget(parent), m_cloudService(cloudService), m_authService(authService), m_dismiss(std::move(dismiss)),
      m_inputPermissions(new InputPermissionCoordinator(permission, sleeper, this)),
      m_wasSignedIn(authService.isSignedIn()), m_lastConfigured(cloudService.isConfigured())
{
    setObjectName(QStringLiteral("startupLoadingView"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(designSize.width());
    setMinimumHeight(designSize.height());

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(22, 22, 22, 22);
    stack->setSpacing(18);

    // Header.
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    auto *logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("startupLoadingLogo"));
    logo->setFixedSize(34, 34);
    logo->setPixmap(QorvelLogo::pixmap(34, devicePixelRatioF()));
    header->addWidget(logo, 0, Qt::AlignVCenter);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto *heading = valueLabel(QStringLiteral("startupLoadingTitle"), QorvelTypeScale::windowTitle, QFont::DemiBold, this);
    heading->setText(QStringLiteral("Qorvel"));
    auto *subtitle = valueLabel(QStringLiteral("startupLoadingSubtitle"), QorvelTypeScale::body, QFont::Normal, this);
    subtitle->setText(QStringLiteral("Correction with Cloud Fast"));
    QorvelWidgets::setSecondary(subtitle);
    titles->addWidget(heading);
    titles->addWidget(subtitle);
    header->addLayout(titles);
    header->addStretch(1);
    stack->addLayout(header);

    auto *divider = new QFrame(this);
    divider->setObjectName(QStringLiteral("startupLoadingDivider"));
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    QPalette dividerPalette = divider->palette();
    QColor hairline = QorvelPalette::primaryText(palette());
    hairline.setAlphaF(0.15f);
    dividerPalette.setColor(QPalette::WindowText, hairline);
    divider->setPalette(dividerPalette);
    stack->addWidget(divider);

    // Rows.
    auto *rows = new QVBoxLayout;
    rows->setSpacing(12);
    m_engineRow = makeRow(QStringLiteral("engineStatus"), QStringLiteral("Engine"));
    rows->addWidget(m_engineRow.row);
    m_permissionRow = makeRow(QStringLiteral("permissionStatus"), qorvel::title(kAccessibility));
    m_permissionAction = new QPushButton(m_permissionRow.row);
    m_permissionAction->setObjectName(QStringLiteral("permissionActionButton"));
    m_permissionAction->setFont(QorvelTypeScale::font(QorvelTypeScale::detail));
    auto *permissionLayout = static_cast<QHBoxLayout *>(m_permissionRow.row->layout());
    // Unlike the engine row, this one centres its icon and button on the texts.
    permissionLayout->setAlignment(m_permissionRow.icon, Qt::AlignVCenter);
    permissionLayout->addWidget(m_permissionAction, 0, Qt::AlignVCenter);
    connect(m_permissionAction, &QPushButton::clicked, this,
            [this] { m_inputPermissions->performPrimaryAction(kAccessibility); });
    rows->addWidget(m_permissionRow.row);
    // Why the permission is missing, and what the user can do about it.
    m_permissionReason = valueLabel(QStringLiteral("permissionReason"), QorvelTypeScale::footnote, QFont::Normal, this);
    m_permissionReason->setWordWrap(true);
    rows->addWidget(m_permissionReason);
    auto *note = valueLabel(QStringLiteral("permissionNote"), QorvelTypeScale::footnote, QFont::Normal, this);
    note->setText(StartupLoadingPresentation::permissionNote(QorvelAppEnvironment::displayName()));
    note->setWordWrap(true);
    QorvelWidgets::setSecondary(note);
    rows->addWidget(note);
    stack->addLayout(rows);

    stack->addStretch(1);

    auto *footer = new QHBoxLayout;
    footer->addStretch(1);
    m_footerButton = new QPushButton(this);
    m_footerButton->setObjectName(QStringLiteral("startupLoadingFooterButton"));
    m_footerButton->setDefault(true);
    connect(m_footerButton, &QPushButton::clicked, this, [this] { m_dismiss(); });
    footer->addWidget(m_footerButton);
    stack->addLayout(footer);

    connect(&m_cloudService, &QorvelCloudService::loadingErrorChanged, this, &StartupLoadingView::refresh);
    connect(&m_authService, &QorvelAuthService::sessionChanged, this, &StartupLoadingView::sessionChanged);
    // A change of the permission alone only redraws: the window then offers "Close".
    connect(m_inputPermissions, &InputPermissionCoordinator::stateChanged, this, &StartupLoadingView::refresh);
    connect(m_inputPermissions, &InputPermissionCoordinator::attemptedRequestsChanged, this,
            &StartupLoadingView::refresh);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            applicationBecameActive();
    });

    refresh();
}

StartupLoadingView::Row StartupLoadingView::makeRow(const QString &name, const QString &title)
{
    Row row;
    row.row = new QWidget(this);
    row.row->setObjectName(name + QStringLiteral("Row"));
    auto *layout = new QHBoxLayout(row.row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    row.icon = new QLabel(row.row);
    row.icon->setObjectName(name + QStringLiteral("Icon"));
    row.icon->setFixedSize(18, 18);
    layout->addWidget(row.icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    row.title = valueLabel(name + QStringLiteral("Title"), QorvelTypeScale::body, QFont::Medium, row.row);
    row.title->setText(title);
    row.detail = valueLabel(name + QStringLiteral("Detail"), QorvelTypeScale::detail, QFont::Normal, row.row);
    row.detail->setWordWrap(true);
    QorvelWidgets::setSecondary(row.detail);
    texts->addWidget(row.title);
    texts->addWidget(row.detail);
    layout->addLayout(texts, 1);
    // Read as one element: the title, with the detail as its value.
    row.row->setAccessibleName(title);
    return row;
}

void StartupLoadingView::setRow(Row &row, const QString &detail, StartupStatusState state)
{
    row.detail->setText(detail);
    row.row->setAccessibleDescription(detail);
    const auto icon = StartupLoadingPresentation::statusIcon(state);
    row.icon->setPixmap(QorvelSymbols::pixmap(icon.symbol, icon.color, 18, devicePixelRatioF()));
    row.icon->setProperty("statusState", int(state));
}

bool StartupLoadingView::engineReady() const
{
    return StartupLoadingPresentation::engineReady(m_cloudService.isConfigured(), m_authService.isSignedIn());
}

bool StartupLoadingView::inputPermissionsAllowed() const
{
    // The coordinator's stored state; the system is not asked again here.
    return m_inputPermissions->state().areGranted();
}

StartupStatusState StartupLoadingView::engineStatusState() const
{
    return StartupLoadingPresentation::engineStatusState(m_cloudService.loadingError().has_value(),
                                                         m_cloudService.isConfigured(), m_authService.isSignedIn());
}

void StartupLoadingView::refresh()
{
    const bool configured = m_cloudService.isConfigured();
    const bool signedIn = m_authService.isSignedIn();
    setRow(m_engineRow, StartupLoadingPresentation::engineStatusDetail(signedIn, configured), engineStatusState());

    const bool granted = m_inputPermissions->isGranted(kAccessibility);
    setRow(m_permissionRow, StartupLoadingPresentation::permissionDetail(granted, permissionRequirement),
           StartupLoadingPresentation::permissionState(granted));
    const auto action = qorvel::title(m_inputPermissions->nextAction(kAccessibility));
    m_permissionAction->setVisible(m_inputPermissions->offersAction(kAccessibility) && action.has_value());
    m_permissionAction->setText(action.value_or(QString()));
    m_permissionReason->setText(granted ? QString() : m_inputPermissions->unavailableReason());
    m_permissionReason->setVisible(!m_permissionReason->text().isEmpty());
    QPalette reasonPalette = m_permissionReason->palette();
    reasonPalette.setColor(QPalette::WindowText,
                           QorvelPalette::readableOn(QorvelPalette::orange(), palette().color(QPalette::Window)));
    m_permissionReason->setPalette(reasonPalette);

    m_footerButton->setText(StartupLoadingPresentation::footerTitle(engineReady(), inputPermissionsAllowed()));

    if (configured != m_lastConfigured) {
        m_lastConfigured = configured;
        dismissIfReady();
    }
}

void StartupLoadingView::sessionChanged()
{
    const bool signedIn = m_authService.isSignedIn();
    const bool wasSignedIn = std::exchange(m_wasSignedIn, signedIn);
    if (wasSignedIn && !signedIn) {
        // Signing out ends start-up at once, whatever else holds.
        m_dismiss();
        return;
    }
    QPointer<StartupLoadingView> self(this);
    refresh();
    if (self && !wasSignedIn && signedIn)
        dismissIfReady();
}

void StartupLoadingView::dismissIfReady()
{
    if (StartupLoadingPresentation::shouldDismiss(m_cloudService.isConfigured(), m_authService.isSignedIn(),
                                                  inputPermissionsAllowed()))
        m_dismiss();
}

void StartupLoadingView::refreshPermissionsAndDismissIfReady()
{
    QPointer<StartupLoadingView> self(this);
    m_inputPermissions->refresh();
    if (self)
        dismissIfReady();
}

void StartupLoadingView::applicationBecameActive()
{
    refreshPermissionsAndDismissIfReady();
}

void StartupLoadingView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // After the show has finished, so that closing the window from here never races its mapping.
    QMetaObject::invokeMethod(this, &StartupLoadingView::refreshPermissionsAndDismissIfReady, Qt::QueuedConnection);
}

void StartupLoadingView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(QorvelPalette::surfaceStroke(), 1));
    painter.setBrush(QorvelPalette::surface(palette()));
    painter.drawRoundedRect(bounds, 18, 18);
}

} // namespace qorvel
