#pragma once

#include "onboarding/OnboardingEnvironment.h"
#include "onboarding/OnboardingStep.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QPushButton;
class QVBoxLayout;

namespace qorvel {

class InputPermissionCoordinator;
class OnboardingAccountCard;
class OnboardingProgressRing;
class OnboardingShortcutDemoController;
class OnboardingStepContext;

class OnboardingPages;

// The onboarding window's root view: the flow, in compact metrics below 520 px of height.
class OnboardingView : public QWidget {
    Q_OBJECT
public:
    static constexpr int compactHeightLimit = 520;

    OnboardingView(OnboardingEnvironment environment, bool canCancel, std::function<void()> onComplete,
                   std::function<void()> onCancel, QWidget *parent = nullptr);

    OnboardingPages *pages() const { return m_pages; }
    QSize sizeHint() const override { return {780, 620}; }
    static bool isCompact(int height) { return height < compactHeightLimit; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    OnboardingPages *m_pages;
};

// The flow: the current step's page (steps/) under the header, the footer with the ring and the
// navigation. What lives across steps (the typed account fields, the update choices, the
// demonstration, the permission coordinator) is held in the step context the pages are built over.
class OnboardingPages : public QWidget {
    Q_OBJECT
public:
    OnboardingPages(OnboardingEnvironment environment, bool canCancel, std::function<void()> onComplete,
                    std::function<void()> onCancel, QWidget *parent = nullptr);
    ~OnboardingPages() override;

    OnboardingStep step() const { return m_step; }
    bool isCompact() const;
    void setCompact(bool compact);
    bool canContinue() const;
    QString forwardButtonTitle() const;
    void goForward();
    void goBack();
    // The forward button's action: on the last step it applies the update choices and completes.
    void forwardAction();

    OnboardingShortcutDemoController &shortcutDemo() const;
    InputPermissionCoordinator &inputPermissions() const;
    QString authEmail() const;
    QString authPassword() const;
    bool checkUpdatesAutomatically() const;
    bool installUpdatesAutomatically() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    const OnboardingEnvironment &environment() const;
    void setStep(OnboardingStep step);
    void rebuildPage();
    QWidget *makePage(QWidget *parent);
    void refreshChrome();
    void updateShortcutMonitor(OnboardingStep step);
    void moveAccessibilityFocusToHeading();
    void applicationStateChanged(Qt::ApplicationState state);

    OnboardingStepContext *m_context;
    bool m_canCancel;
    std::function<void()> m_onComplete;
    std::function<void()> m_onCancel;

    OnboardingStep m_step = OnboardingStep::welcome;
    QVBoxLayout *m_contentLayout;
    QPointer<QWidget> m_page;
    QPointer<OnboardingAccountCard> m_accountCard;
    OnboardingProgressRing *m_ring;
    QPushButton *m_back;
    QWidget *m_backPlaceholder;
    QPushButton *m_forward;
};

} // namespace qorvel
