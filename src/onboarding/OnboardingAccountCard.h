#pragma once

#include "core/CancelToken.h"
#include "onboarding/OnboardingStep.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace qorvel {

class QorvelAuthService;
class QorvelEmailConfirmationNotification;
class QorvelOAuthPresenter;
class SegmentedPicker;
class Sleeper;
class UptimeClock;

// "Resend email" may be pressed again 25 s after the resend request finished. Deadline and wait are
// both on the uptime clock, so a calendar clock set back cannot hold the button on "Email sent".
class ResendCooldown : public QObject {
    Q_OBJECT
public:
    static constexpr double seconds = 25;

    ResendCooldown(const UptimeClock &uptime, Sleeper &sleeper, QObject *parent = nullptr);
    ~ResendCooldown() override;

    bool canResendNow() const;
    // Starts the cooldown, awaits `request`, then waits the cooldown once more before ending it.
    void begin(std::function<QCoro::Task<void>()> request);

Q_SIGNALS:
    void changed();

private:
    static QCoro::Task<void> run(QPointer<ResendCooldown> self, std::function<QCoro::Task<void>()> request,
                                 Sleeper *sleeper, CancelToken token);
    void endIfDue();

    const UptimeClock &m_uptime;
    Sleeper &m_sleeper;
    std::optional<double> m_until;
    CancelToken m_lifetime;
};

// The account step's sign-up and sign-in card. The typed fields and the form's mode belong to the
// flow; the card shows the account service's progress, error and notice, and carries a new account's
// e-mail confirmation to its end.
class OnboardingAccountCard : public QWidget {
    Q_OBJECT
public:
    struct Bindings {
        std::function<OnboardingAuthMode()> authMode;
        std::function<void(OnboardingAuthMode)> setAuthMode;
        std::function<QString()> authEmail;
        std::function<void(QString)> setAuthEmail;
        std::function<QString()> authPassword;
        std::function<void(QString)> setAuthPassword;
        std::function<void(bool createAccount)> authenticate;
        std::function<void()> authenticateWithGoogle;
    };

    // `presenter`: the browser sign-in, whose wait the card offers to cancel; none hides that Cancel.
    OnboardingAccountCard(bool compact, QorvelAuthService &authService, bool prototype, Bindings bindings,
                          const UptimeClock &uptime, Sleeper &sleeper,
                          QorvelEmailConfirmationNotification *emailConfirmation,
                          QorvelOAuthPresenter *presenter = nullptr, QWidget *parent = nullptr);

    // The card leaves the screen for good (another step, or the window goes): a confirmation still
    // pending is dropped along with the typed password.
    void disappear();
    // The application came to the front again.
    void applicationBecameActive();
    // Puts the keyboard focus where the user starts: the e-mail field, or the card's first button.
    void focusFirstField();

private:
    void refresh();
    void resend();
    void confirmationCallbackArrived();
    static QCoro::Task<void> completeConfirmation(QPointer<OnboardingAccountCard> self, bool fromCallback,
                                                  double nowUptime);
    bool isAwaitingConfirmationForCurrentEmail() const;

    QorvelAuthService &m_auth;
    bool m_prototype;
    Bindings m_bindings;
    const UptimeClock &m_uptime;
    ResendCooldown *m_cooldown;

    SegmentedPicker *m_modePicker = nullptr;
    QPushButton *m_google = nullptr;
    QPushButton *m_vps = nullptr;
    QLineEdit *m_email = nullptr;
    QLineEdit *m_password = nullptr;
    QPushButton *m_submit = nullptr;
    QLabel *m_freeCredits = nullptr;
    QProgressBar *m_progress;
    QLabel *m_message;
    QLabel *m_hint;
    QPushButton *m_resend;
    QPushButton *m_cancelBrowser;
    QorvelOAuthPresenter *m_presenter;
};

} // namespace qorvel
