#pragma once

#include "settings/SettingsEnvironment.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace qorvel {

class QorvelAuthService;

// "Qorvel Account": who is signed in, with "Sign out"; signed out, Google sign-in and the e-mail
// form (or the test backend's own sign-in). It shows the account service's progress, notice and
// error, and finishes a pending e-mail confirmation when the link arrives or the application
// becomes active. Every action is the account service's; the section decides nothing.
class SettingsAccountSection : public QWidget {
    Q_OBJECT
public:
    SettingsAccountSection(QorvelAuthService &authService, const SettingsEnvironment &environment,
                           QWidget *parent = nullptr);

    // The window's e-mail and password fields.
    QLineEdit *emailField() const { return m_email; }
    QLineEdit *passwordField() const { return m_password; }
    // Scrolls the service's notice and error into view (they may answer an action further down).
    void revealMessages();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void refresh();
    void completeConfirmation(bool fromCallback);
    static QCoro::Task<void> runCredentials(QPointer<SettingsAccountSection> self, QPointer<QorvelAuthService> auth,
                                            bool createAccount, QString email, QString password);
    static QCoro::Task<void> runGoogle(QPointer<SettingsAccountSection> self, QPointer<QorvelAuthService> auth);
    static QCoro::Task<void> runSignOut(QPointer<SettingsAccountSection> self, QPointer<QorvelAuthService> auth);
    static QCoro::Task<void> runConfirmation(QPointer<SettingsAccountSection> self, QPointer<QorvelAuthService> auth,
                                             bool fromCallback, double nowUptime);
    void synchronize();

    QorvelAuthService &m_auth;
    SettingsEnvironment m_environment;

    QWidget *m_signedIn;
    QLabel *m_signedInEmail;
    QPushButton *m_signOut;
    QWidget *m_testBackend;
    QPushButton *m_testBackendSignIn;
    QWidget *m_form;
    QPushButton *m_google;
    QLineEdit *m_email;
    QLineEdit *m_password;
    QPushButton *m_createAccount;
    QPushButton *m_signIn;
    QPushButton *m_resend;
    QPushButton *m_forgot;
    QWidget *m_progress;
    QPushButton *m_cancelBrowser;
    QLabel *m_notice;
    QLabel *m_error;
};

// "Danger Zone": deletes the signed-in account after its password (and authenticator code), or a
// fresh Google sign-in for a Google account. Shows nothing while signed out.
class SettingsAccountDeletionSection : public QWidget {
    Q_OBJECT
public:
    SettingsAccountDeletionSection(QorvelAuthService &authService, const SettingsEnvironment &environment,
                                   QWidget *parent = nullptr);

    bool isConfirming() const { return m_isConfirming; }
    // The window clears the inputs when it closes and when the session ends.
    void clearInputs();

Q_SIGNALS:
    // The account is gone; the section goes with the session, so its outcome shows elsewhere.
    void accountDeleted();

private:
    void refresh();
    void deleteAccount();
    static QCoro::Task<void> runDeletion(QPointer<SettingsAccountDeletionSection> self,
                                         QPointer<QorvelAuthService> auth, QString password, QString code);

    QorvelAuthService &m_auth;
    SettingsEnvironment m_environment;
    bool m_isConfirming = false;

    QPushButton *m_open;
    QWidget *m_confirmation;
    QLabel *m_googleNote;
    QLineEdit *m_password;
    QLineEdit *m_code;
    QPushButton *m_cancel;
    QPushButton *m_delete;
    // The outcome of a deletion started here, beside its button.
    QLabel *m_outcome;
    bool m_showsOutcome = false;
};

} // namespace qorvel
