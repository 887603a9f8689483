#pragma once

#include "shell/AppIconVisibility.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>

class QAction;

namespace qorvel {

class UserDefaults;

// The application's windows (loading, onboarding, settings) and the activation policy they need:
// each is made on first use and then reused, shown centred on the screen under the pointer, and
// forgotten once closed. The delegate decides when; this class knows how. Main thread only.
class AppWindows : public QObject {
    Q_OBJECT
public:
    // `settingsCommand` is reachable from every window. `onboardingClosedByUser` runs after the user
    // closed the onboarding window (never when closeOnboarding() did).
    AppWindows(UserDefaults &defaults, QAction *settingsCommand, std::function<void()> onboardingClosedByUser,
               QObject *parent = nullptr);
    ~AppWindows() override;

    QWidget *loadingWindow() const { return m_loadingWindow; }
    QWidget *onboardingWindow() const { return m_onboardingWindow; }
    QWidget *settingsWindow() const { return m_settingsWindow; }
    ActivationPolicy activationPolicy() const { return m_activationPolicy; }

    // Shows `view` in the onboarding window: a new one is closable by the user when `canCancel`; a
    // window still open keeps the style it was made with.
    void presentOnboarding(QWidget *view, bool canCancel);
    // Closes the onboarding window; its closing is not reported as the user's.
    void closeOnboarding();
    // Shows `view` in the loading window, unless the settings window is up: then `view` is deleted.
    void presentLoading(QWidget *view);
    // Hides the loading window, keeping it for later.
    void hideLoading();
    // Closes and forgets the loading window.
    void dismissLoading();
    // Shows the settings window, made around `makeView()` the first time.
    void presentSettings(const std::function<QWidget *()> &makeView);
    // Brings the window the user is most likely after to the front: onboarding, then a visible
    // loading window (only when `includeLoading`), then a visible settings window. False when none.
    bool showOpenWindow(bool includeLoading);

    void setActivationPolicy(ActivationPolicy policy);
    // Back to the policy the preferences ask for, unless onboarding or settings is up.
    void restoreRestingActivationPolicyIfNeeded();

    // The screen's free area under the pointer (else the primary screen's); none without any screen.
    static std::optional<QRect> visibleFrameUnderPointer();

private:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void windowWillClose(QWidget *window);
    QWidget *makeWindow(const QString &objectName, const QString &title, Qt::WindowFlags flags);
    void forgetWindow(QPointer<QWidget> &field);
    void showWindow(QWidget *window);
    static void replaceContent(QWidget *window, QWidget *content);

    UserDefaults &m_defaults;
    QAction *m_settingsCommand;
    std::function<void()> m_onboardingClosedByUser;
    QPointer<QWidget> m_loadingWindow;
    QPointer<QWidget> m_onboardingWindow;
    QPointer<QWidget> m_settingsWindow;
    bool m_onboardingClosable = false;
    ActivationPolicy m_activationPolicy = ActivationPolicy::accessory;
};

} // namespace qorvel
