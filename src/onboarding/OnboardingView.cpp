#include "onboarding/OnboardingView.h"

#include "accounts/QorvelAuthService.h"
#include "capture/InputPermissionCoordinator.h"
#include "cloud/QorvelCloudService.h"
#include "core/UserDefaults.h"
#include "correction/trigger/views/CorrectionModePicker.h"
#include "correction/trigger/views/OneKeyCorrectionOption.h"
#include "correction/trigger/views/OptionalCorrectionShortcutSettings.h"
#include "foundation/QorvelUpdater.h"
#include "model/KeyboardPreferenceKeys.h"
#include "onboarding/OnboardingAccountCard.h"
#include "onboarding/OnboardingComponents.h"
#include "onboarding/OnboardingRules.h"
#include "onboarding/OnboardingShortcutDemoController.h"
#include "onboarding/SelectionExerciseTextView.h"
#include "platform/DisplayOptions.h"
#include "ui/QorvelPalette.h"
#include "ui/SegmentedPicker.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace qorvel {

using namespace OnboardingLook;

namespace {

QWidget *centred(QWidget *child, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    layout->addWidget(child, 100);
    layout->addStretch();
    return row;
}

QVBoxLayout *pageLayout(QWidget *page, int spacing)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

void darken(QWidget *widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, QorvelPalette::onboardingBackdrop());
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Base, QColor(18, 18, 22));
    palette.setColor(QPalette::AlternateBase, QColor(40, 40, 46));
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::Button, QColor(58, 58, 64));
    palette.setColor(QPalette::ButtonText, Qt::white);
    palette.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 110));
    palette.setColor(QPalette::Highlight, blue());
    palette.setColor(QPalette::HighlightedText, Qt::white);
    // The shades that frames, borders and segments are drawn with, dark as well.
    palette.setColor(QPalette::Light, QColor(96, 96, 104));
    palette.setColor(QPalette::Midlight, QColor(74, 74, 82));
    palette.setColor(QPalette::Mid, QColor(88, 88, 96));
    palette.setColor(QPalette::Dark, QColor(14, 14, 16));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::ToolTipBase, QColor(40, 40, 46));
    palette.setColor(QPalette::ToolTipText, Qt::white);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, QColor(255, 255, 255, 100));
    widget->setPalette(palette);
}

// A scroll area that lets the window's dark ground show through. Done with the palette rather than a
// style sheet: a style sheet would cut what the area holds off from the window's dark palette.
void showWindowThrough(QScrollArea *scroll)
{
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    // Set after setWidget(), which turns the held widget's fill on.
    if (QWidget *content = scroll->widget())
        content->setAutoFillBackground(false);
}

bool isShortcutPreference(const QString &key)
{
    return key == KeyboardPreferenceKeys::correctionTriggerPreference
        || key == KeyboardPreferenceKeys::correctionTriggerActivation
        || key == KeyboardPreferenceKeys::experimentalHoldAndDoubleTap || key == CorrectionWritingMode::preferenceKey();
}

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

// The practice pages' status row: the demonstration's message, with the check mark and "Reset" after
// a success, and the page's own symbol before it.
class DemoStatusRow : public QWidget {
public:
    DemoStatusRow(OnboardingShortcutDemoController *demo, QString idleSymbol, QWidget *parent)
        : QWidget(parent), m_demo(demo), m_idleSymbol(std::move(idleSymbol))
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->addStretch();
        m_icon = symbol(this, m_idleSymbol, 14, blue());
        m_text = label(this, QStringLiteral("demoStatus"), {}, 13, QFont::DemiBold, 0.74);
        m_text->setWordWrap(false);
        m_reset = new QPushButton(QStringLiteral("Reset"), this);
        m_reset->setObjectName(QStringLiteral("demoResetButton"));
        m_reset->setFlat(true);
        m_reset->setFocusPolicy(Qt::NoFocus);
        styleStandard(m_reset);
        connect(m_reset, &QPushButton::clicked, demo, &OnboardingShortcutDemoController::resetDemo);
        row->addWidget(m_icon);
        row->addWidget(m_text);
        row->addWidget(m_reset);
        row->addStretch();
    }

    void refresh()
    {
        const bool succeeded = m_demo->hasSucceeded();
        m_icon->setText(symbolGlyph(succeeded ? QStringLiteral("checkmark.circle.fill") : m_idleSymbol));
        setColor(m_icon, succeeded ? green() : blue());
        m_text->setText(m_demo->statusMessage());
        m_reset->setVisible(succeeded);
    }

private:
    OnboardingShortcutDemoController *m_demo;
    QString m_idleSymbol;
    QLabel *m_icon;
    QLabel *m_text;
    QPushButton *m_reset;
};

} // namespace

// ---- OnboardingView ----

OnboardingView::OnboardingView(OnboardingEnvironment environment, bool canCancel, std::function<void()> onComplete,
                               std::function<void()> onCancel, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("onboardingView"));
    // An opaque dark fill in place of the translucent material the window cannot have here.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QorvelPalette::onboardingBackdrop());
    setPalette(palette);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pages = new OnboardingPages(std::move(environment), canCancel, std::move(onComplete), std::move(onCancel), this);
    layout->addWidget(m_pages);
}

void OnboardingView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_pages->setCompact(isCompact(height()));
}

// ---- OnboardingPages ----

OnboardingPages::OnboardingPages(OnboardingEnvironment environment, bool canCancel, std::function<void()> onComplete,
                                 std::function<void()> onCancel, QWidget *parent)
    : QWidget(parent), m_env(std::move(environment)), m_canCancel(canCancel), m_onComplete(std::move(onComplete)),
      m_onCancel(std::move(onCancel))
{
    setObjectName(QStringLiteral("onboardingPages"));
    darken(this);
    setAutoFillBackground(false);
    m_shortcutDemo = new OnboardingShortcutDemoController(*m_env.defaults, *m_env.events, *m_env.uptime,
                                                          *m_env.sleeper, this);
    m_inputPermissions = new InputPermissionCoordinator(*m_env.permission, *m_env.sleeper, this);
    // Automatic checks as the updater has them once the user chose; on for someone who never did.
    m_checkUpdatesAutomatically = m_env.defaults->contains(QorvelUpdater::automaticChecksKey)
        ? m_env.updater->automaticallyChecksForUpdates()
        : true;
    m_installUpdatesAutomatically = m_env.updater->automaticallyDownloadsUpdates();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 8, 24, 12);
    layout->setSpacing(0);
    // Opened from settings, the header closes the window. The first run cannot be cancelled, but a
    // user who cannot or will not go on must never be trapped in it: there it quits the application.
    auto *header = new QHBoxLayout;
    header->addStretch();
    auto *leave = new QPushButton(m_canCancel ? QStringLiteral("Close") : QStringLiteral("Quit Qorvel"), this);
    leave->setObjectName(m_canCancel ? QStringLiteral("onboardingCloseButton")
                                     : QStringLiteral("onboardingQuitButton"));
    leave->setMinimumHeight(28);
    styleDarkCapsule(leave);
    connect(leave, &QPushButton::clicked, this, [this] {
        if (m_canCancel)
            m_onCancel();
        else if (m_env.quit)
            m_env.quit();
    });
    header->addWidget(leave);
    layout->addLayout(header);
    if (m_canCancel) {
        auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
        connect(escape, &QShortcut::activated, this, [this] { m_onCancel(); });
    }
    auto *content = new QWidget(this);
    content->setObjectName(QStringLiteral("onboardingStepContent"));
    m_contentLayout = new QVBoxLayout(content);
    layout->addWidget(content, 1);

    auto *footer = new QHBoxLayout;
    footer->setSpacing(28);
    m_ring = new OnboardingProgressRing(this);
    footer->addWidget(m_ring);
    m_back = new QPushButton(QStringLiteral("Back"), this);
    m_back->setObjectName(QStringLiteral("onboardingBackButton"));
    m_back->setFixedWidth(130);
    styleDarkNavigation(m_back);
    connect(m_back, &QPushButton::clicked, this, &OnboardingPages::goBack);
    footer->addWidget(m_back);
    m_backPlaceholder = new QWidget(this);
    m_backPlaceholder->setFixedSize(130, 44);
    footer->addWidget(m_backPlaceholder);
    footer->addStretch();
    m_forward = new QPushButton(this);
    m_forward->setObjectName(QStringLiteral("onboardingForwardButton"));
    stylePrimaryNavigation(m_forward);
    connect(m_forward, &QPushButton::clicked, this, &OnboardingPages::forwardAction);
    footer->addWidget(m_forward);
    auto *footerHost = new QWidget(this);
    footerHost->setFixedHeight(52);
    footerHost->setLayout(footer);
    footer->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(footerHost);

    // Return goes forward. While the demonstration listens it claims every key before shortcuts do, so
    // a Return it lets through arrives here as a key press instead (keyPressEvent).
    auto *forwardKey = new QShortcut(QKeySequence(Qt::Key_Return), this);
    connect(forwardKey, &QShortcut::activated, this, [this] {
        if (m_forward->isEnabled())
            forwardAction();
    });

    connect(m_shortcutDemo, &OnboardingShortcutDemoController::changed, this, &OnboardingPages::refreshChrome);
    connect(m_inputPermissions, &InputPermissionCoordinator::stateChanged, this, &OnboardingPages::refreshChrome);
    connect(m_env.authService, &QorvelAuthService::sessionChanged, this, [this] {
        if (m_step == OnboardingStep::account)
            rebuildPage();
        refreshChrome();
    });
    connect(m_env.defaults, &UserDefaults::changed, this, [this](const QString &key) {
        if (isShortcutPreference(key))
            m_shortcutDemo->resetDemo();
        refreshChrome();
    });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &OnboardingPages::applicationStateChanged);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *) {
        // A window of the application resigned key.
        m_shortcutDemo->cancelPendingGesture();
    });

    rebuildPage();
    refreshChrome();
}

OnboardingPages::~OnboardingPages()
{
    if (m_accountCard)
        m_accountCard->disappear();
    m_shortcutDemo->stop();
}

void OnboardingPages::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    rebuildPage();
}

bool OnboardingPages::holdAndDoubleTap() const
{
    return m_env.defaults->boolValue(QString(KeyboardPreferenceKeys::experimentalHoldAndDoubleTap)).value_or(false);
}

bool OnboardingPages::isPrototype() const
{
    return m_env.configuration && m_env.configuration().usesVPSPrototypeAuth();
}

bool OnboardingPages::canContinue() const
{
    return OnboardingFlowRules::canContinue(
        m_step, {m_inputPermissions->state().areGranted(), m_env.authService->isSignedIn(), m_shortcutDemo->hasSucceeded()});
}

QString OnboardingPages::forwardButtonTitle() const
{
    const auto alternate = OnboardingFlowRules::configuredAlternateShortcut(
        m_env.defaults->string(QString(KeyboardPreferenceKeys::alternateCorrectionTriggerPreference)).value_or(QString()),
        OnboardingFlowRules::selectedTrigger(*m_env.defaults));
    return OnboardingFlowRules::forwardButtonTitle(m_step, holdAndDoubleTap(), alternate.has_value());
}

void OnboardingPages::goForward()
{
    if (const auto next = OnboardingFlowRules::next(m_step))
        setStep(*next);
}

void OnboardingPages::goBack()
{
    if (const auto previous = OnboardingFlowRules::previous(m_step))
        setStep(*previous);
}

void OnboardingPages::forwardAction()
{
    if (!canContinue())
        return;
    if (m_step == OnboardingStep::ready) {
        m_env.updater->applyOnboardingPreferences(m_checkUpdatesAutomatically, m_installUpdatesAutomatically);
        m_onComplete();
        return;
    }
    goForward();
}

void OnboardingPages::setStep(OnboardingStep step)
{
    if (step == m_step)
        return;
    if (m_accountCard)
        m_accountCard->disappear();
    m_step = step;
    rebuildPage();
    updateShortcutMonitor(step);
    refreshChrome();
    moveAccessibilityFocusToHeading();
}

void OnboardingPages::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    m_authEmail.clear();
    m_inputPermissions->refresh();
    rebuildPage();
    updateShortcutMonitor(m_step);
    moveAccessibilityFocusToHeading();
}

void OnboardingPages::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        m_shortcutDemo->stop();
}

void OnboardingPages::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        if (m_forward->isEnabled())
            forwardAction();
        return;
    }
    if (key == Qt::Key_Escape && m_canCancel) {
        m_onCancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

void OnboardingPages::applicationStateChanged(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive) {
        m_inputPermissions->refresh();
        if (m_accountCard)
            m_accountCard->applicationBecameActive();
    } else {
        m_shortcutDemo->cancelPendingGesture();
    }
}

void OnboardingPages::updateShortcutMonitor(OnboardingStep step)
{
    if (step == OnboardingStep::shortcut || step == OnboardingStep::selection) {
        m_shortcutDemo->start();
        m_shortcutDemo->activate(step == OnboardingStep::shortcut ? OnboardingShortcutDemoController::Exercise::wholeField
                                                                  : OnboardingShortcutDemoController::Exercise::selection);
    } else {
        m_shortcutDemo->stop();
    }
}

void OnboardingPages::moveAccessibilityFocusToHeading()
{
    // On the next turn, once the new page is in place, so the screen reader announces its title.
    QPointer<OnboardingPages> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->m_headingTitle || !QAccessible::isActive())
            return;
        QAccessibleEvent focus(self->m_headingTitle.data(), QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    });
}

void OnboardingPages::refreshChrome()
{
    m_ring->set(m_step.rawValue() / 7.0, OnboardingFlowRules::progressPercentage(m_step),
                OnboardingFlowRules::progressAccessibleValue(m_step), 
                isVisible() && !(m_env.displayOptions && m_env.displayOptions->shouldReduceMotion()));
    m_back->setVisible(m_step != OnboardingStep::welcome);
    m_backPlaceholder->setVisible(m_step == OnboardingStep::welcome);
    m_forward->setText(forwardButtonTitle());
    m_forward->setFixedWidth(OnboardingFlowRules::forwardButtonWidth(m_step));
    m_forward->setEnabled(canContinue());
}

void OnboardingPages::rebuildPage()
{
    if (m_page) {
        // Later: the page may be rebuilt from one of its own buttons.
        m_contentLayout->removeWidget(m_page);
        m_page->hide();
        m_page->deleteLater();
    }
    m_accountCard = nullptr;
    m_contentLayout->setContentsMargins(m_compact ? 0 : 16, 8, m_compact ? 0 : 16, 8);
    QWidget *page = nullptr;
    switch (m_step) {
    case OnboardingStep::welcome: page = welcomeStep(); break;
    case OnboardingStep::permissions: page = permissionsStep(); break;
    case OnboardingStep::account: page = accountStep(); break;
    case OnboardingStep::modes: page = modesStep(); break;
    case OnboardingStep::shortcut: page = shortcutStep(); break;
    case OnboardingStep::selection: page = selectionStep(); break;
    case OnboardingStep::privacy: page = privacyStep(); break;
    case OnboardingStep::ready: page = readyStep(); break;
    }
    page->setObjectName(QStringLiteral("onboardingPage_") + QString::number(m_step.rawValue()));
    m_page = page;
    m_contentLayout->addWidget(page);
    // At once, not on the layout's next turn, so the page is complete when the step changes.
    page->setVisible(true);
    // The keyboard starts on the page's first control (the account card's e-mail field), or on the
    // forward button of a page without one, never on a widget of the page just removed.
    if (m_accountCard) {
        m_accountCard->focusFirstField();
        return;
    }
    for (QWidget *child : page->findChildren<QWidget *>()) {
        if ((child->focusPolicy() & Qt::TabFocus) && child->isEnabled() && child->isVisibleTo(page)
            && !qobject_cast<QScrollArea *>(child)) {
            child->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    m_forward->setFocus(Qt::OtherFocusReason);
}

// ---- Pieces shared by the pages ----

QWidget *OnboardingPages::newPage()
{
    // Made inside the window, not loose: what a page holds (the settings controls of the modes step
    // among them) takes the window's dark palette as it is built.
    return new QWidget(m_contentLayout->parentWidget());
}

QWidget *OnboardingPages::stepHeading(OnboardingStep step)
{
    auto *heading = newPage();
    heading->setObjectName(QStringLiteral("stepHeading"));
    auto *layout = pageLayout(heading, 6);
    QLabel *symbolTile = nullptr;
    if (const auto name = step.symbol()) {
        const int side = m_compact ? 32 : 40;
        symbolTile = symbol(heading, *name, m_compact ? 18 : 21, white(0.94));
        symbolTile->setObjectName(QStringLiteral("headingSymbol"));
        symbolTile->setFixedSize(side, side);
        symbolTile->setStyleSheet(QStringLiteral("QLabel { background: rgba(255,255,255,20); border-radius: 11px; }"));
    }
    QLabel *title = label(heading, QStringLiteral("stepHeadingTitle"), step.title(), m_compact ? 23 : 26, QFont::Bold);
    title->setAlignment(Qt::AlignCenter);
    title->setAccessibleName(step.title());
    m_headingTitle = title;
    if (m_compact) {
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        row->addStretch();
        if (symbolTile)
            row->addWidget(symbolTile);
        title->setWordWrap(false);
        row->addWidget(title);
        row->addStretch();
        layout->addLayout(row);
    } else {
        if (symbolTile)
            layout->addWidget(symbolTile, 0, Qt::AlignHCenter);
        layout->addWidget(title);
    }
    QLabel *subtitle = label(heading, QStringLiteral("stepHeadingSubtitle"), step.subtitle(), m_compact ? 12 : 13,
                             QFont::Medium, 0.68);
    subtitle->setAlignment(Qt::AlignCenter);
    // Full width: an aligned wrapping label is given the height of one line and clips the rest.
    layout->addWidget(subtitle);
    return heading;
}

// ---- Welcome and permissions ----

QWidget *OnboardingPages::welcomeStep()
{
    auto *page = newPage();
    auto *layout = pageLayout(page, m_compact ? 8 : 12);
    layout->addStretch();
    layout->addWidget(stepHeading(OnboardingStep::welcome));
    auto *panel = new OnboardingPanel(17);
    panel->setObjectName(QStringLiteral("welcomePanel"));
    panel->setMaximumWidth(610);
    auto *rows = pageLayout(panel, 0);
    const QList<std::array<QString, 3>> items{
        {QStringLiteral("01"), QStringLiteral("Works in any text field"),
         QStringLiteral("Correct the whole field, or only the text you select.")},
        {QStringLiteral("02"), QStringLiteral("One quick trigger"),
         QStringLiteral("Choose a single press or a deliberate double tap.")},
        {QStringLiteral("03"), QStringLiteral("Fast, lightweight, and unobtrusive"),
         QStringLiteral("Near-instant corrections from a lightweight app that quietly stays out of your way.")},
        {QStringLiteral("04"), QStringLiteral("Write in 15+ languages"),
         QStringLiteral("Your text\u2019s language is detected automatically.")},
    };
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            rows->addWidget(new OnboardingPanelDivider(panel));
        auto *row = new QWidget(panel);
        row->setObjectName(QStringLiteral("welcomeRow"));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(18, m_compact ? 9 : 12, 18, m_compact ? 9 : 12);
        h->setSpacing(16);
        QLabel *number = label(row, QStringLiteral("welcomeRowNumber"), items[i][0], 11, QFont::Bold);
        QFont mono = number->font();
        mono.setStyleHint(QFont::Monospace);
        mono.setFamily(QStringLiteral("monospace"));
        number->setFont(mono);
        setColor(number, blue());
        number->setFixedWidth(28);
        number->setAlignment(Qt::AlignCenter);
        h->addWidget(number);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(3);
        texts->addWidget(label(row, QStringLiteral("welcomeRowTitle"), items[i][1], 14, QFont::DemiBold));
        texts->addWidget(label(row, QStringLiteral("welcomeRowDetail"), items[i][2], 12, QFont::Normal, 0.68));
        h->addLayout(texts, 1);
        rows->addWidget(row);
    }
    layout->addWidget(centred(panel, page));
    layout->addStretch();
    return page;
}

QWidget *OnboardingPages::permissionsStep()
{
    auto *page = newPage();
    auto *layout = pageLayout(page, m_compact ? 8 : 12);
    layout->addStretch();
    layout->addWidget(stepHeading(OnboardingStep::permissions));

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
            [this] { m_inputPermissions->performPrimaryAction(InputPermissionKind::accessibility); });
    layout->addWidget(centred(row, page));
    // Why the permission is missing, and what the user can do about it.
    QLabel *reason = label(page, QStringLiteral("permissionReason"), {}, 12, QFont::Medium);
    reason->setAlignment(Qt::AlignCenter);
    reason->setMaximumWidth(620);
    setColor(reason, orange());
    layout->addWidget(centred(reason, page));
    // Chromium and the applications built on it read the accessibility switch only when they start, so
    // those already open when it is turned on here stay blind to Qorvel until they restart.
    QLabel *restartNote = label(page, QStringLiteral("permissionRestartNote"),
                                QStringLiteral("Browsers and apps built on Chromium (Chrome, Brave, Edge, Slack…) that "
                                               "are open now need one restart before Qorvel can see their text fields."),
                                12, QFont::Medium, 0.68);
    restartNote->setAlignment(Qt::AlignCenter);
    restartNote->setMaximumWidth(620);
    layout->addWidget(centred(restartNote, page));
    const bool grantedAtStart = m_inputPermissions->isGranted(InputPermissionKind::accessibility);
    auto refresh = [this, icon, badge, action, reason, restartNote, grantedAtStart] {
        const auto kind = InputPermissionKind::accessibility;
        const bool granted = m_inputPermissions->isGranted(kind);
        icon->setText(symbolGlyph(granted ? QStringLiteral("checkmark") : QStringLiteral("lock")));
        setColor(icon, granted ? green() : orange());
        badge->setVisible(granted);
        const auto title = qorvel::title(m_inputPermissions->nextAction(kind));
        action->setVisible(m_inputPermissions->offersAction(kind) && title.has_value());
        action->setText(title.value_or(QString()));
        reason->setText(granted ? QString() : m_inputPermissions->unavailableReason());
        reason->setVisible(!reason->text().isEmpty());
        restartNote->setVisible(granted && !grantedAtStart);
    };
    connect(m_inputPermissions, &InputPermissionCoordinator::stateChanged, row, refresh);
    connect(m_inputPermissions, &InputPermissionCoordinator::attemptedRequestsChanged, row, refresh);
    refresh();

    auto *note = new QHBoxLayout;
    note->setSpacing(7);
    note->addStretch();
    note->addWidget(symbol(page, QStringLiteral("eye.slash"), 12, white(0.68)));
    QLabel *noteText = label(page, QStringLiteral("privacyNote"), QStringLiteral("Qorvel does not record everything you type."),
                             12, QFont::Medium, 0.68);
    noteText->setWordWrap(false);
    note->addWidget(noteText);
    note->addStretch();
    layout->addLayout(note);
    QLabel *footnote = label(page, QStringLiteral("permissionFootnote"),
                             QStringLiteral("One Linux permission. No extensions or per-app setup."), 11, QFont::Medium, 0.68);
    footnote->setAlignment(Qt::AlignCenter);
    layout->addWidget(footnote);
    layout->addStretch();
    return page;
}

// ---- Account ----

void OnboardingPages::authenticate(bool createAccount)
{
    QPointer<OnboardingPages> self(this);
    auto run = [](QPointer<OnboardingPages> self, QorvelAuthService *auth, bool createAccount, QString email,
                  QString password) -> QCoro::Task<void> {
        bool stored = false;
        if (createAccount)
            stored = co_await auth->signUp(email, password);
        else
            stored = co_await auth->signIn(email, password);
        if (stored && self)
            self->m_authPassword.clear();
    };
    run(self, m_env.authService, createAccount, m_authEmail, m_authPassword);
}

void OnboardingPages::authenticateWithGoogle()
{
    QPointer<OnboardingPages> self(this);
    auto run = [](QPointer<OnboardingPages> self, QorvelAuthService *auth) -> QCoro::Task<void> {
        const bool stored = co_await auth->signInWithGoogle();
        if (stored && self)
            self->m_authPassword.clear();
    };
    run(self, m_env.authService);
}

QWidget *OnboardingPages::accountStep()
{
    auto *page = newPage();
    auto *layout = pageLayout(page, m_compact ? 8 : 12);
    if (m_env.authService->isSignedIn()) {
        layout->addWidget(connectedAccountSummary(page));
        return page;
    }
    layout->addStretch();
    layout->addWidget(stepHeading(OnboardingStep::account));
    QPointer<OnboardingPages> self(this);
    OnboardingAccountCard::Bindings bindings{
        [self] { return self ? self->m_authMode : OnboardingAuthMode(OnboardingAuthMode::createAccount); },
        [self](OnboardingAuthMode mode) {
            if (self)
                self->m_authMode = mode;
        },
        [self] { return self ? self->m_authEmail : QString(); },
        [self](QString email) {
            if (self)
                self->m_authEmail = std::move(email);
        },
        [self] { return self ? self->m_authPassword : QString(); },
        [self](QString password) {
            if (self)
                self->m_authPassword = std::move(password);
        },
        [self](bool createAccount) {
            if (self)
                self->authenticate(createAccount);
        },
        [self] {
            if (self)
                self->authenticateWithGoogle();
        },
    };
    auto *card = new OnboardingAccountCard(m_compact, *m_env.authService, isPrototype(), std::move(bindings),
                                           *m_env.uptime, *m_env.sleeper, m_env.emailConfirmation,
                                           m_env.oauthPresenter, page);
    m_accountCard = card;
    layout->addWidget(centred(card, page));
    layout->addStretch();
    return page;
}

QWidget *OnboardingPages::connectedAccountSummary(QWidget *parent)
{
    auto *content = new QWidget(parent);
    content->setObjectName(QStringLiteral("connectedAccountSummary"));
    auto *layout = pageLayout(content, m_compact ? 8 : 12);
    layout->addStretch();
    layout->addWidget(stepHeading(OnboardingStep::account));
    QorvelAuthService *auth = m_env.authService;

    auto *connected = new OnboardingPanel(16, content);
    connected->setObjectName(QStringLiteral("connectedAccount"));
    connected->setFixedHeight(76);
    connected->setMaximumWidth(620);
    auto *h = new QHBoxLayout(connected);
    h->setContentsMargins(18, 0, 18, 0);
    h->setSpacing(14);
    h->addWidget(symbol(connected, QStringLiteral("checkmark.circle.fill"), 26, green()));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(label(connected, QStringLiteral("alreadyConnected"), QStringLiteral("Already connected"), 15, QFont::Bold));
    texts->addWidget(label(connected, QStringLiteral("connectedEmail"), auth->displayEmail(), 12, QFont::Medium, 0.68));
    h->addLayout(texts, 1);
    auto *signOut = new QPushButton(QStringLiteral("Sign out"), connected);
    signOut->setObjectName(QStringLiteral("signOutButton"));
    styleDarkCapsule(signOut);
    connect(signOut, &QPushButton::clicked, this, [auth] { auth->signOut(); });
    h->addWidget(signOut);
    layout->addWidget(centred(connected, content));

    QPushButton *checkSession = nullptr;
    if (isPrototype()) {
        auto *group = new QWidget(content);
        group->setObjectName(QStringLiteral("sessionCheckGroup"));
        auto *g = pageLayout(group, 6);
        checkSession = new QPushButton(QStringLiteral("Check test session"), group);
        checkSession->setObjectName(QStringLiteral("checkTestSessionButton"));
        styleStandard(checkSession);
        connect(checkSession, &QPushButton::clicked, this, [auth] { auth->checkVPSSession(); });
        g->addWidget(checkSession, 0, Qt::AlignLeft);
        QLabel *notice = label(group, QStringLiteral("sessionCheckNotice"), {}, 10);
        setColor(notice, green());
        QLabel *error = label(group, QStringLiteral("sessionCheckError"), {}, 10);
        setColor(error, orange());
        g->addWidget(notice);
        g->addWidget(error);
        const bool endpoint = m_env.hasCorrectionEndpoint && m_env.hasCorrectionEndpoint();
        g->addWidget(label(group, QStringLiteral("vpsStatusLine"),
                           endpoint ? QStringLiteral("QorvelVPS corrections are connected. This environment uses test credits only.")
                                    : QStringLiteral("QorvelVPS authentication is ready. Corrections and credits are not connected yet."),
                           12, QFont::Normal, 0.68));
        auto refresh = [auth, notice, error] {
            notice->setVisible(auth->authNotice().has_value());
            notice->setText(auth->authNotice().value_or(QString()));
            error->setVisible(auth->authError().has_value());
            error->setText(auth->authError().value_or(QString()));
        };
        connect(auth, &QorvelAuthService::authNoticeChanged, group, refresh);
        connect(auth, &QorvelAuthService::authErrorChanged, group, refresh);
        refresh();
        group->setMaximumWidth(620);
        layout->addWidget(centred(group, content));
    } else {
        QorvelCloudService *cloud = m_env.cloudService;
        auto *panel = new OnboardingPanel(16, content);
        panel->setObjectName(QStringLiteral("creditExplanation"));
        panel->setMaximumWidth(620);
        auto *v = new QVBoxLayout(panel);
        v->setContentsMargins(16, 16, 16, 16);
        v->setSpacing(8);
        v->addWidget(label(panel, QStringLiteral("creditsTitle"), QStringLiteral("Your credits, explained."), 15, QFont::Bold));
        QLabel *balance = label(panel, QStringLiteral("balanceLine"), {}, 13, QFont::DemiBold);
        auto *loading = new QProgressBar(panel);
        loading->setObjectName(QStringLiteral("balanceLoading"));
        loading->setRange(0, 0);
        loading->setFixedSize(80, 6);
        loading->setTextVisible(false);
        loading->setAccessibleName(QStringLiteral("Loading your balance\u2026"));
        QLabel *error = label(panel, QStringLiteral("balanceError"), {}, 10);
        setColor(error, orange());
        auto *retry = new QPushButton(QStringLiteral("Retry"), panel);
        retry->setObjectName(QStringLiteral("balanceRetryButton"));
        styleStandard(retry);
        connect(retry, &QPushButton::clicked, this, [cloud] { cloud->refreshAccount(); });
        v->addWidget(balance);
        v->addWidget(loading);
        v->addWidget(error);
        v->addWidget(retry, 0, Qt::AlignLeft);
        v->addWidget(label(panel, QStringLiteral("creditsExplanation"),
                           QStringLiteral("Credits pay for your corrections. Longer texts use more credits, and the amount "
                                          "also depends on your speed mode. No subscription or automatic renewal."),
                           12, QFont::Normal, 0.68));
        auto refresh = [cloud, balance, loading, error, retry] {
            const auto account = cloud->account();
            const auto line = OnboardingBalanceLine::line(
                account ? std::optional<double>(account->availableCredits) : std::nullopt, cloud->isRefreshingAccount(),
                cloud->loadingError());
            using Kind = OnboardingBalanceLine::Kind;
            balance->setVisible(line.kind == Kind::balance);
            balance->setText(line.kind == Kind::balance ? line.text : QString());
            loading->setVisible(line.kind == Kind::loading);
            error->setVisible(line.kind == Kind::error);
            error->setText(line.kind == Kind::error ? line.text : QString());
            retry->setVisible(line.kind == Kind::error);
        };
        connect(cloud, &QorvelCloudService::accountChanged, panel, refresh);
        connect(cloud, &QorvelCloudService::isRefreshingAccountChanged, panel, refresh);
        connect(cloud, &QorvelCloudService::loadingErrorChanged, panel, refresh);
        refresh();
        layout->addWidget(centred(panel, content));
        // Each showing fetches the balance afresh.
        cloud->refreshAccount();
    }
    auto busy = [auth, signOut, checkSession] {
        signOut->setEnabled(!auth->isLoading());
        if (checkSession)
            checkSession->setEnabled(!auth->isLoading());
    };
    connect(auth, &QorvelAuthService::isLoadingChanged, content, busy);
    busy();
    QLabel *closing = label(content, QStringLiteral("accountReadyLine"),
                            QStringLiteral("Your account is ready. Continue to review the remaining setup."), 12,
                            QFont::Medium, 0.68);
    closing->setAlignment(Qt::AlignCenter);
    layout->addWidget(closing);
    layout->addStretch();
    return content;
}

// ---- Modes ----

QWidget *OnboardingPages::modesStep()
{
    auto *page = newPage();
    auto *layout = pageLayout(page, m_compact ? 10 : 16);
    layout->addWidget(stepHeading(OnboardingStep::modes));
    auto *scroll = new QScrollArea(page);
    scroll->setObjectName(QStringLiteral("modesScroll"));
    scroll->setWidgetResizable(true);
    auto *inner = new QWidget(scroll);
    auto *innerLayout = pageLayout(inner, m_compact ? 12 : 16);
    auto *panel = new OnboardingPanel(17, inner);
    panel->setObjectName(QStringLiteral("modesPanel"));
    panel->setMaximumWidth(620);
    auto *choices = new QVBoxLayout(panel);
    const int padding = m_compact ? 14 : 20;
    choices->setContentsMargins(padding, padding, padding, padding);
    choices->setSpacing(m_compact ? 12 : 16);
    UserDefaults &defaults = *m_env.defaults;
    choices->addWidget(new CorrectionModePicker(defaults, true, true, panel));
    choices->addWidget(new OnboardingPanelDivider(panel));
    choices->addWidget(new OneKeyCorrectionOption(defaults, true, panel));
    auto *secondDivider = new OnboardingPanelDivider(panel);
    const CorrectionShortcutEnvironment shortcuts{m_env.defaults, m_env.events, m_env.shortcutCapture, m_env.uptime,
                                                  m_env.sleeper};
    auto *second = new OptionalCorrectionShortcutSettings(shortcuts, panel);
    choices->addWidget(secondDivider);
    choices->addWidget(second);
    auto refresh = [this, secondDivider, second] {
        const bool hold = holdAndDoubleTap();
        secondDivider->setVisible(!hold);
        second->setVisible(!hold);
    };
    connect(m_env.defaults, &UserDefaults::changed, panel, refresh);
    refresh();
    innerLayout->addWidget(centred(panel, inner));
    QLabel *caption = label(inner, QStringLiteral("modesCaption"),
                            QStringLiteral("One mode is enough to get started. You can change these choices in Settings anytime."),
                            10, QFont::Normal, 0.6);
    caption->setAlignment(Qt::AlignCenter);
    innerLayout->addWidget(caption);
    innerLayout->addStretch();
    scroll->setWidget(inner);
    showWindowThrough(scroll);
    layout->addWidget(scroll, 1);
    return page;
}

// ---- The two practice steps ----

QWidget *OnboardingPages::shortcutStep()
{
    auto *page = newPage();
    auto *layout = pageLayout(page, m_compact ? 8 : 12);
    layout->addWidget(stepHeading(OnboardingStep::shortcut));
    OnboardingShortcutDemoController *demo = m_shortcutDemo;

    auto *triggerRow = new QWidget(page);
    triggerRow->setMaximumWidth(620);
    auto *t = new QHBoxLayout(triggerRow);
    t->setContentsMargins(0, 0, 0, 0);
    t->setSpacing(10);
    QLabel *triggerLabel = label(triggerRow, QStringLiteral("triggerLabel"), QStringLiteral("Correction trigger"), 13,
                                 QFont::DemiBold, 0.68);
    triggerLabel->setWordWrap(false);
    t->addWidget(triggerLabel);
    QLabel *capsule = keyCapsule(triggerRow, QStringLiteral("triggerCapsule"), {});
    t->addWidget(capsule);
    auto *keyButton = new QPushButton(triggerRow);
    keyButton->setObjectName(QStringLiteral("triggerKeyButton"));
    styleDarkCapsule(keyButton);
    connect(keyButton, &QPushButton::clicked, this, [demo] {
        if (demo->isCapturing())
            demo->cancelCapture();
        else
            demo->beginCapture();
    });
    t->addWidget(keyButton);
    t->addStretch();
    QLabel *holdText = label(triggerRow, QStringLiteral("holdOrDoubleTapText"), QStringLiteral("Hold or double-tap"), 12,
                             QFont::Normal, 0.6);
    holdText->setWordWrap(false);
    t->addWidget(holdText);
    QList<QPair<QString, QString>> segments;
    for (CorrectionTriggerActivation activation : CorrectionTriggerActivation::allCases())
        segments.append({activation.title(), activation.rawValue()});
    auto *activation = new SegmentedPicker(segments, triggerRow);
    activation->setObjectName(QStringLiteral("activationPicker"));
    activation->setAccessibleName(QStringLiteral("Activation"));
    activation->setFixedWidth(205);
    UserDefaults *defaults = m_env.defaults;
    connect(activation, &SegmentedPicker::chosen, this, [defaults](const QString &value) {
        defaults->setString(QString(KeyboardPreferenceKeys::correctionTriggerActivation), value);
    });
    t->addWidget(activation);
    layout->addWidget(centred(triggerRow, page));

    auto *sampleRow = new QWidget(page);
    sampleRow->setMaximumWidth(650);
    sampleRow->setFixedHeight(m_compact ? 98 : 112);
    auto *s = new QHBoxLayout(sampleRow);
    s->setContentsMargins(0, 0, 0, 0);
    s->setSpacing(14);
    auto *before = new OnboardingSamplePanel(m_compact, QStringLiteral("BEFORE"),
                                             OnboardingShortcutDemoController::wholeFieldSample, false, sampleRow);
    before->setObjectName(QStringLiteral("beforePanel"));
    auto *after = new OnboardingSamplePanel(m_compact, {}, {}, false, sampleRow);
    after->setObjectName(QStringLiteral("afterPanel"));
    s->addWidget(before, 1);
    s->addWidget(symbol(sampleRow, QStringLiteral("arrow.right"), 18, white(0.38)));
    s->addWidget(after, 1);
    layout->addWidget(centred(sampleRow, page));

    auto *status = new DemoStatusRow(demo, QStringLiteral("hand.tap"), page);
    layout->addWidget(status);
    layout->addStretch();

    auto refresh = [this, demo, capsule, keyButton, holdText, activation, after, status] {
        const auto trigger = demo->selectedTrigger();
        capsule->setText(demo->hasChosenTrigger() ? trigger.title : QStringLiteral("Choose a key"));
        keyButton->setText(demo->isCapturing() ? QStringLiteral("Cancel")
                                               : demo->hasChosenTrigger() ? QStringLiteral("Change key")
                                                                          : QStringLiteral("Choose key"));
        const bool hold = holdAndDoubleTap();
        holdText->setVisible(hold);
        activation->setVisible(!hold);
        activation->setValue(demo->selectedActivation().rawValue());
        if (demo->hasSucceeded())
            after->set(QStringLiteral("CORRECTED"), demo->demoText(), true);
        else
            after->set(QStringLiteral("AFTER"), demo->gestureInstruction() + QStringLiteral(" to try the sample."), false);
        status->refresh();
    };
    connect(demo, &OnboardingShortcutDemoController::changed, page, refresh);
    connect(m_env.defaults, &UserDefaults::changed, page, refresh);
    refresh();
    return page;
}

QWidget *OnboardingPages::selectionStep()
{
    auto *page = newPage();
    auto *layout = pageLayout(page, m_compact ? 8 : 12);
    layout->addStretch();
    layout->addWidget(stepHeading(OnboardingStep::selection));
    OnboardingShortcutDemoController *demo = m_shortcutDemo;

    auto *summaryRow = new QHBoxLayout;
    summaryRow->setSpacing(8);
    summaryRow->addStretch();
    QLabel *yourTrigger = label(page, QStringLiteral("yourTriggerLabel"), QStringLiteral("Your trigger"), 13, QFont::DemiBold, 0.68);
    yourTrigger->setWordWrap(false);
    summaryRow->addWidget(yourTrigger);
    QLabel *summary = keyCapsule(page, QStringLiteral("mainShortcutSummary"), {});
    summaryRow->addWidget(summary);
    summaryRow->addStretch();
    layout->addLayout(summaryRow);

    auto *instructions = new QWidget(page);
    instructions->setMaximumWidth(620);
    auto *i = pageLayout(instructions, m_compact ? 6 : 10);
    i->addWidget(label(instructions, QStringLiteral("instructionSelect"),
                       QStringLiteral("1. Select \u201Cleving evrything els untuched\u201D."), 13, QFont::DemiBold, 0.72));
    QLabel *second = label(instructions, QStringLiteral("instructionTrigger"), {}, 13, QFont::DemiBold, 0.72);
    i->addWidget(second);
    layout->addWidget(centred(instructions, page));

    auto *field = new OnboardingPanel(16, page);
    field->setObjectName(QStringLiteral("selectionField"));
    field->setMaximumWidth(620);
    field->setFixedHeight(76);
    auto *f = new QVBoxLayout(field);
    f->setContentsMargins(0, 0, 0, 0);
    auto *textView = new SelectionExerciseTextView(
        [demo](SelectionExerciseTextView::TextRange range) { demo->setSelectedRange(range); }, field);
    f->addWidget(textView);
    layout->addWidget(centred(field, page));

    auto *status = new DemoStatusRow(demo, QStringLiteral("text.cursor"), page);
    layout->addWidget(status);
    layout->addStretch();

    auto refresh = [this, demo, summary, second, field, textView, status] {
        summary->setText(OnboardingFlowRules::mainShortcutSummary(holdAndDoubleTap(), demo->selectedActivation(),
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
    connect(demo, &OnboardingShortcutDemoController::changed, page, refresh);
    connect(m_env.defaults, &UserDefaults::changed, page, refresh);
    refresh();
    return page;
}

// ---- Privacy ----

QWidget *OnboardingPages::privacyStep()
{
    auto *page = newPage();
    auto *layout = pageLayout(page, m_compact ? 8 : 12);
    layout->addWidget(stepHeading(OnboardingStep::privacy));
    const QorvelRuntimeConfiguration configuration
        = m_env.configuration ? m_env.configuration() : QorvelRuntimeConfiguration{};
    const bool vps = configuration.isVPSBuild();
    if (vps) {
        QLabel *notice = label(page, QStringLiteral("privacyBuildNotice"),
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
            QLabel *pill = label(page, QStringLiteral("privacyPill"), title, 12, QFont::DemiBold, 0.78);
            pill->setWordWrap(false);
            pill->setStyleSheet(QStringLiteral("QLabel { background: rgba(0,0,0,133); border-radius: 14px; padding: %1px 15px; }")
                                    .arg(m_compact ? 6 : 7));
            pills->addWidget(pill);
        }
        pills->addStretch();
        layout->addLayout(pills);
        QLabel *badge = label(page, QStringLiteral("crusoeBadge"),
                              QStringLiteral("\u2714  Deployed on <b>Crusoe</b> | Intelligence Foundry"), 10, QFont::Medium, 0.68);
        badge->setTextFormat(Qt::RichText);
        badge->setWordWrap(false);
        badge->setAccessibleName(QStringLiteral("Deployed on Crusoe Intelligence Foundry"));
        badge->setStyleSheet(QStringLiteral("QLabel { font-family: monospace; background: rgba(0,0,0,87);"
                                            " border: 1px solid rgba(255,255,255,18); border-radius: 8px; padding: 7px 12px; }"));
        layout->addWidget(badge, 0, Qt::AlignHCenter);
    }
    auto *panel = new OnboardingPanel(17, page);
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
        v->setContentsMargins(18, m_compact ? 9 : 12, 18, m_compact ? 9 : 12);
        v->setSpacing(3);
        v->addWidget(label(row, QStringLiteral("privacyRowTitle"), items[n][0], 14, QFont::DemiBold));
        v->addWidget(label(row, QStringLiteral("privacyRowDetail"), items[n][1], 12, QFont::Normal, 0.68));
        rows->addWidget(row);
    }
    layout->addWidget(centred(panel, page));
    layout->addStretch();
    return page;
}

// ---- Ready ----

QWidget *OnboardingPages::readyStep()
{
    auto *page = newPage();
    auto *layout = pageLayout(page, m_compact ? 8 : 12);
    layout->addStretch();
    layout->addWidget(stepHeading(OnboardingStep::ready));
    auto *scroll = new QScrollArea(page);
    scroll->setWidgetResizable(true);
    auto *inner = new QWidget(scroll);
    auto *content = pageLayout(inner, m_compact ? 8 : 12);

    auto *summary = new OnboardingPanel(17, inner);
    summary->setObjectName(QStringLiteral("readySummary"));
    summary->setMaximumWidth(590);
    auto *rows = pageLayout(summary, 0);
    auto fill = [this, summary, rows] {
        while (QLayoutItem *item = rows->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        const auto summaryRows = OnboardingReadySummary::rows(
            OnboardingReadySummary::read(*m_env.defaults, m_inputPermissions->state().areGranted()));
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
            row->setFixedHeight(m_compact ? 38 : 44);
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
    connect(m_env.defaults, &UserDefaults::changed, summary, fill);
    connect(m_inputPermissions, &InputPermissionCoordinator::stateChanged, summary, fill);
    content->addWidget(centred(summary, inner));

    if (m_env.updater->isConfigured()) {
        auto *updates = new OnboardingPanel(17, inner);
        updates->setObjectName(QStringLiteral("updatePreferences"));
        updates->setMaximumWidth(590);
        auto *u = new QVBoxLayout(updates);
        u->setContentsMargins(12, 12, 12, 12);
        u->setSpacing(m_compact ? 6 : 10);
        auto *check = new QCheckBox(QStringLiteral("Check for updates automatically"), updates);
        check->setObjectName(QStringLiteral("checkUpdatesToggle"));
        check->setChecked(m_checkUpdatesAutomatically);
        connect(check, &QCheckBox::toggled, this, [this](bool on) { m_checkUpdatesAutomatically = on; });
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
    return page;
}

} // namespace qorvel
