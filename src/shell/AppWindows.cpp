#include "shell/AppWindows.h"

#include "onboarding/OnboardingWindowContentController.h"
#include "onboarding/OnboardingWindowLayout.h"
#include "shell/WindowPlacement.h"

#include <QAction>
#include <QEvent>
#include <QLayout>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace qorvel {

AppWindows::AppWindows(UserDefaults &defaults, QAction *settingsCommand,
                       std::function<void()> onboardingClosedByUser, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_settingsCommand(settingsCommand),
      m_onboardingClosedByUser(std::move(onboardingClosedByUser))
{
}

AppWindows::~AppWindows()
{
    for (QWidget *window : {m_loadingWindow.data(), m_onboardingWindow.data(), m_settingsWindow.data()}) {
        if (window) {
            window->removeEventFilter(this);
            delete window;
        }
    }
}

std::optional<QRect> AppWindows::visibleFrameUnderPointer()
{
    QScreen *screen = WindowPlacement::qorvelTargetScreen();
    if (!screen)
        return std::nullopt;
    return screen->availableGeometry();
}

void AppWindows::presentOnboarding(QWidget *view, bool canCancel)
{
    QWidget *window = m_onboardingWindow;
    if (!window) {
        Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
            | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint;
        if (canCancel)
            flags |= Qt::WindowCloseButtonHint;
        window = makeWindow(QStringLiteral("onboardingWindow"), QStringLiteral("Welcome to Qorvel"), flags);
        // Its style stays as first created, also when reused later.
        m_onboardingClosable = canCancel;
    } else {
        window->installEventFilter(this);
    }
    replaceContent(window, new OnboardingWindowContentController(view, window));
    OnboardingWindowLayout::apply(window, visibleFrameUnderPointer());
    m_onboardingWindow = window;
    showWindow(window);
}

void AppWindows::closeOnboarding()
{
    QPointer<QWidget> window = std::exchange(m_onboardingWindow, nullptr);
    if (window) {
        // Its closing must not come back as the user closing it.
        window->removeEventFilter(this);
        window->close();
        window->deleteLater();
    }
}

void AppWindows::presentLoading(QWidget *view)
{
    if (m_settingsWindow && m_settingsWindow->isVisible()) {
        delete view;
        return;
    }
    restoreRestingActivationPolicyIfNeeded();
    QWidget *window = m_loadingWindow;
    if (!window) {
        window = makeWindow(QStringLiteral("loadingWindow"), QStringLiteral("Qorvel"),
                            Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                                | Qt::WindowStaysOnTopHint);
        // Its closing is not observed.
        window->removeEventFilter(this);
        window->resize(430, 270);
    }
    replaceContent(window, view);
    m_loadingWindow = window;
    showWindow(window);
}

void AppWindows::hideLoading()
{
    if (m_loadingWindow)
        m_loadingWindow->close();
}

void AppWindows::dismissLoading()
{
    forgetWindow(m_loadingWindow);
}

void AppWindows::presentSettings(const std::function<QWidget *()> &makeView)
{
    if (m_settingsWindow) {
        showWindow(m_settingsWindow);
        return;
    }
    QWidget *window = makeWindow(QStringLiteral("settingsWindow"), QStringLiteral("Qorvel Settings"),
                                 Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                                     | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    window->setMinimumSize(520, 480);
    window->resize(620, 560);
    window->layout()->addWidget(makeView());
    m_settingsWindow = window;
    showWindow(window);
}

bool AppWindows::showOpenWindow(bool includeLoading)
{
    if (m_onboardingWindow)
        showWindow(m_onboardingWindow);
    else if (includeLoading && m_loadingWindow && m_loadingWindow->isVisible())
        showWindow(m_loadingWindow);
    else if (m_settingsWindow && m_settingsWindow->isVisible())
        showWindow(m_settingsWindow);
    else
        return false;
    return true;
}

void AppWindows::restoreRestingActivationPolicyIfNeeded()
{
    if ((m_onboardingWindow && m_onboardingWindow->isVisible()) || (m_settingsWindow && m_settingsWindow->isVisible()))
        return;
    const ActivationPolicy resting = AppIconVisibility::restingActivationPolicy(m_defaults);
    if (resting != m_activationPolicy)
        setActivationPolicy(resting);
}

void AppWindows::setActivationPolicy(ActivationPolicy policy)
{
    m_activationPolicy = policy;
    // Settings and onboarding are only ever shown under the regular policy; the loading window is the
    // one that can be up while the application rests outside the taskbar.
    if (m_loadingWindow) {
        const bool tool = policy == ActivationPolicy::accessory;
        if (m_loadingWindow->windowFlags().testFlag(Qt::Tool) != tool) {
            const bool visible = m_loadingWindow->isVisible();
            m_loadingWindow->setWindowFlag(Qt::Tool, tool);
            if (visible)
                m_loadingWindow->show();
        }
    }
}

QWidget *AppWindows::makeWindow(const QString &objectName, const QString &title, Qt::WindowFlags flags)
{
    auto *window = new QWidget(nullptr, flags);
    window->setObjectName(objectName);
    window->setWindowTitle(title);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    window->addAction(m_settingsCommand);
    window->installEventFilter(this);
    return window;
}

void AppWindows::replaceContent(QWidget *window, QWidget *content)
{
    QLayout *layout = window->layout();
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *old = item->widget())
            old->deleteLater();
        delete item;
    }
    layout->addWidget(content);
}

void AppWindows::forgetWindow(QPointer<QWidget> &field)
{
    QPointer<QWidget> window = std::exchange(field, nullptr);
    if (!window)
        return;
    window->removeEventFilter(this);
    window->close();
    window->deleteLater();
}

void AppWindows::showWindow(QWidget *window)
{
    if (window == m_loadingWindow && m_activationPolicy == ActivationPolicy::accessory)
        window->setWindowFlag(Qt::Tool, true);
    else if (window->windowFlags().testFlag(Qt::Tool) && m_activationPolicy == ActivationPolicy::regular)
        window->setWindowFlag(Qt::Tool, false);
    WindowPlacement::qorvelCenterOnVisibleScreen(*window);
    window->show();
    window->raise();
    window->activateWindow();
    // Again once the content has taken its size.
    QPointer<QWidget> shown(window);
    QTimer::singleShot(0, this, [shown] {
        if (shown)
            WindowPlacement::qorvelCenterOnVisibleScreen(*shown);
    });
}

bool AppWindows::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Close || !watched->isWidgetType())
        return false;
    auto *window = static_cast<QWidget *>(watched);
    // An onboarding window made without a close button cannot be closed by the user either.
    if (window == m_onboardingWindow && !m_onboardingClosable && event->spontaneous()) {
        event->ignore();
        return true;
    }
    windowWillClose(window);
    return false;
}

void AppWindows::windowWillClose(QWidget *window)
{
    if (window == m_settingsWindow) {
        window->removeEventFilter(this);
        m_settingsWindow = nullptr;
        window->deleteLater();
        restoreRestingActivationPolicyIfNeeded();
        return;
    }
    if (window == m_onboardingWindow) {
        window->removeEventFilter(this);
        m_onboardingWindow = nullptr;
        window->deleteLater();
        if (m_onboardingClosedByUser)
            m_onboardingClosedByUser();
    }
}

} // namespace qorvel
