#include "onboarding/OnboardingView.h"

#include "accounts/QorvelAuthService.h"
#include "capture/InputPermissionCoordinator.h"
#include "core/Preferences.h"
#include "foundation/QorvelUpdater.h"
#include "model/CorrectionWritingMode.h"
#include "onboarding/OnboardingAccountCard.h"
#include "onboarding/OnboardingComponents.h"
#include "onboarding/OnboardingRules.h"
#include "onboarding/OnboardingShortcutDemoController.h"
#include "onboarding/steps/AccountStep.h"
#include "onboarding/steps/ModesStep.h"
#include "onboarding/steps/OnboardingStepContext.h"
#include "onboarding/steps/PermissionsStep.h"
#include "onboarding/steps/PrivacyStep.h"
#include "onboarding/steps/ReadyStep.h"
#include "onboarding/steps/SelectionStep.h"
#include "onboarding/steps/ShortcutStep.h"
#include "onboarding/steps/WelcomeStep.h"
#include "platform/DisplayOptions.h"
#include "ui/QorvelPalette.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace qorvel {

using namespace OnboardingLook;

namespace {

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

bool isShortcutPreference(const QString &key)
{
    return key == Preferences::correctionTriggerPreference.key
        || key == Preferences::correctionTriggerActivation.key
        || key == Preferences::experimentalHoldAndDoubleTap.key || key == Preferences::correctionWritingMode.key;
}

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

OnboardingPages::OnboardingPages(OnboardingEnvironment env, bool canCancel, std::function<void()> onComplete,
                                 std::function<void()> onCancel, QWidget *parent)
    : QWidget(parent), m_context(new OnboardingStepContext(std::move(env), this)), m_canCancel(canCancel),
      m_onComplete(std::move(onComplete)), m_onCancel(std::move(onCancel))
{
    setObjectName(QStringLiteral("onboardingPages"));
    darken(this);
    setAutoFillBackground(false);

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
        else if (environment().quit)
            environment().quit();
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

    connect(&shortcutDemo(), &OnboardingShortcutDemoController::changed, this, &OnboardingPages::refreshChrome);
    connect(&inputPermissions(), &InputPermissionCoordinator::stateChanged, this, &OnboardingPages::refreshChrome);
    connect(environment().authService, &QorvelAuthService::sessionChanged, this, [this] {
        if (m_step == OnboardingStep::account)
            rebuildPage();
        refreshChrome();
    });
    connect(environment().defaults, &UserDefaults::changed, this, [this](const QString &key) {
        if (isShortcutPreference(key))
            shortcutDemo().resetDemo();
        refreshChrome();
    });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &OnboardingPages::applicationStateChanged);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *) {
        // A window of the application resigned key.
        shortcutDemo().cancelPendingGesture();
    });

    rebuildPage();
    refreshChrome();
}

OnboardingPages::~OnboardingPages()
{
    if (m_accountCard)
        m_accountCard->disappear();
    shortcutDemo().stop();
}

bool OnboardingPages::isCompact() const
{
    return m_context->isCompact();
}

void OnboardingPages::setCompact(bool compact)
{
    if (compact == m_context->isCompact())
        return;
    m_context->setCompact(compact);
    rebuildPage();
}

const OnboardingEnvironment &OnboardingPages::environment() const
{
    return m_context->environment();
}

OnboardingShortcutDemoController &OnboardingPages::shortcutDemo() const
{
    return m_context->shortcutDemo();
}

InputPermissionCoordinator &OnboardingPages::inputPermissions() const
{
    return m_context->inputPermissions();
}

QString OnboardingPages::authEmail() const
{
    return m_context->state().authEmail;
}

QString OnboardingPages::authPassword() const
{
    return m_context->state().authPassword;
}

bool OnboardingPages::checkUpdatesAutomatically() const
{
    return m_context->state().checkUpdatesAutomatically;
}

bool OnboardingPages::installUpdatesAutomatically() const
{
    return m_context->state().installUpdatesAutomatically;
}

bool OnboardingPages::canContinue() const
{
    return OnboardingFlowRules::canContinue(
        m_step, {inputPermissions().state().areGranted(), environment().authService->isSignedIn(),
                 shortcutDemo().hasSucceeded()});
}

QString OnboardingPages::forwardButtonTitle() const
{
    const auto alternate = OnboardingFlowRules::configuredAlternateShortcut(
        Preferences::alternateCorrectionTriggerPreference.read(*environment().defaults),
        OnboardingFlowRules::selectedTrigger(*environment().defaults));
    return OnboardingFlowRules::forwardButtonTitle(m_step, m_context->holdAndDoubleTap(), alternate.has_value());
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
        environment().updater->applyOnboardingPreferences(checkUpdatesAutomatically(), installUpdatesAutomatically());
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
    m_context->state().authEmail.clear();
    inputPermissions().refresh();
    rebuildPage();
    updateShortcutMonitor(m_step);
    moveAccessibilityFocusToHeading();
}

void OnboardingPages::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        shortcutDemo().stop();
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
        inputPermissions().refresh();
        if (m_accountCard)
            m_accountCard->applicationBecameActive();
    } else {
        shortcutDemo().cancelPendingGesture();
    }
}

void OnboardingPages::updateShortcutMonitor(OnboardingStep step)
{
    if (step == OnboardingStep::shortcut || step == OnboardingStep::selection) {
        shortcutDemo().start();
        shortcutDemo().activate(step == OnboardingStep::shortcut ? OnboardingShortcutDemoController::Exercise::wholeField
                                                                 : OnboardingShortcutDemoController::Exercise::selection);
    } else {
        shortcutDemo().stop();
    }
}

void OnboardingPages::moveAccessibilityFocusToHeading()
{
    // On the next turn, once the new page is in place, so the screen reader announces its title.
    QPointer<OnboardingPages> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->m_page || !QAccessible::isActive())
            return;
        auto *title = self->m_page->findChild<QLabel *>(QStringLiteral("stepHeadingTitle"));
        if (!title)
            return;
        QAccessibleEvent focus(title, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    });
}

void OnboardingPages::refreshChrome()
{
    m_ring->set(m_step.rawValue() / 7.0, OnboardingFlowRules::progressPercentage(m_step),
                OnboardingFlowRules::progressAccessibleValue(m_step),
                isVisible() && !(environment().displayOptions && environment().displayOptions->shouldReduceMotion()));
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
    const bool compact = isCompact();
    m_contentLayout->setContentsMargins(compact ? 0 : 16, 8, compact ? 0 : 16, 8);
    // Made inside the window, not loose: what a page holds (the shortcut controls of the modes step
    // among them) takes the window's dark palette as it is built.
    QWidget *page = makePage(m_contentLayout->parentWidget());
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

QWidget *OnboardingPages::makePage(QWidget *parent)
{
    OnboardingStepContext &context = *m_context;
    switch (m_step) {
    case OnboardingStep::welcome: return new WelcomeStep(context, parent);
    case OnboardingStep::permissions: return new PermissionsStep(context, parent);
    case OnboardingStep::account: {
        auto *account = new AccountStep(context, parent);
        m_accountCard = account->card();
        return account;
    }
    case OnboardingStep::modes: return new ModesStep(context, parent);
    case OnboardingStep::shortcut: return new ShortcutStep(context, parent);
    case OnboardingStep::selection: return new SelectionStep(context, parent);
    case OnboardingStep::privacy: return new PrivacyStep(context, parent);
    case OnboardingStep::ready: return new ReadyStep(context, parent);
    }
    return new QWidget(parent);
}

} // namespace qorvel
