#pragma once

#include <QWidget>

class QPushButton;

namespace qorvel {

class OnboardingStepContext;
class QorvelAuthService;
class QorvelCloudService;

// What the account step shows once the user is signed in: the connected account with its sign-out,
// then the test session's check in builds with their own sign-in, or the credit explanation with the
// balance (fetched afresh each time it is built) in every other build.
class ConnectedAccountSummary : public QWidget {
    Q_OBJECT
public:
    ConnectedAccountSummary(OnboardingStepContext &context, QWidget *parent);

private:
    QWidget *connectedAccount(QorvelAuthService *auth);
    QWidget *sessionCheck(QorvelAuthService *auth, bool hasCorrectionEndpoint);
    QWidget *creditExplanation(QorvelCloudService *cloud);

    QPushButton *m_signOut = nullptr;
    QPushButton *m_checkSession = nullptr;
};

} // namespace qorvel
