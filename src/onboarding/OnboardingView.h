#pragma once

#include <QWidget>

#include <functional>

namespace qorvel {

class ConnectivityService;
class QorvelAuthService;
class QorvelUpdater;

// The onboarding window's root view. Until the steps exist it offers only the last step's finish
// button (which applies the update choices, then completes) and, when cancellable, "Close".
class OnboardingView : public QWidget {
    Q_OBJECT
public:
    OnboardingView(QorvelAuthService &authService, ConnectivityService &connectivityService, QorvelUpdater &updater,
                   bool canCancel, std::function<void()> onComplete, std::function<void()> onCancel,
                   QWidget *parent = nullptr);

private:
    void finish();

    QorvelUpdater &m_updater;
    std::function<void()> m_onComplete;
    std::function<void()> m_onCancel;
    bool m_hasStoredCheckChoice;
};

} // namespace qorvel
