#include "settings/SettingsAccountSection.h"

#include "accounts/QorvelAuthService.h"
#include "accounts/QorvelEmailConfirmationNotification.h"
#include "accounts/QorvelOAuthPresenter.h"
#include "core/Clock.h"
#include "settings/SettingsPresentation.h"
#include "ui/QorvelPalette.h"
#include "ui/QorvelScrolling.h"
#include "ui/QorvelWidgets.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace qorvel {

using namespace QorvelWidgets;

namespace {

QPushButton *pushButton(QWidget *parent, const QString &name, const QString &title, bool prominent = false)
{
    auto *button = new QPushButton(title, parent);
    button->setObjectName(name);
    button->setDefault(prominent);
    return button;
}

// Red text while the button can be pressed; disabled, it greys like any other button.
void makeDestructive(QPushButton *button)
{
    QPalette palette = button->palette();
    const QColor red = QorvelPalette::readableOn(QorvelPalette::color(StatusTone::red), palette.color(QPalette::Button));
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::ButtonText, red);
    button->setPalette(palette);
}

} // namespace

// ---- Account section

SettingsAccountSection::SettingsAccountSection(QorvelAuthService &authService, const SettingsEnvironment &environment,
                                               QWidget *parent)
    : QWidget(parent), m_auth(authService), m_environment(environment)
{
    setObjectName(QStringLiteral("settingsAccountSection"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    m_signedIn = new QWidget(this);
    m_signedIn->setObjectName(QStringLiteral("signedInRow"));
    auto *signedIn = new QHBoxLayout(m_signedIn);
    signedIn->setContentsMargins(0, 0, 0, 0);
    m_signedInEmail = label(m_signedIn, QStringLiteral("signedInEmail"), TextStyle::body);
    signedIn->addWidget(m_signedInEmail, 1);
    m_signOut = pushButton(m_signedIn, QStringLiteral("signOutButton"), QStringLiteral("Sign out"));
    signedIn->addWidget(m_signOut);
    layout->addWidget(m_signedIn);

    m_testBackend = new QWidget(this);
    m_testBackend->setObjectName(QStringLiteral("testBackendSignIn"));
    auto *testBackend = new QVBoxLayout(m_testBackend);
    testBackend->setContentsMargins(0, 0, 0, 0);
    m_testBackendSignIn = pushButton(m_testBackend, QStringLiteral("testBackendSignInButton"),
                                     QStringLiteral("Sign in to QorvelVPS"));
    testBackend->addWidget(m_testBackendSignIn, 0, Qt::AlignLeft);
    testBackend->addWidget(label(m_testBackend, QStringLiteral("testBackendCaption"), TextStyle::caption,
                                 QStringLiteral("Private test environment. Registration is closed.")));
    layout->addWidget(m_testBackend);

    m_form = new QWidget(this);
    m_form->setObjectName(QStringLiteral("emailForm"));
    auto *form = new QVBoxLayout(m_form);
    form->setContentsMargins(0, 0, 0, 0);
    m_google = pushButton(m_form, QStringLiteral("googleSignInButton"), QStringLiteral("Continue with Google"), true);
    form->addWidget(m_google);
    auto *orEmail = label(m_form, QStringLiteral("orUseEmail"), TextStyle::caption, QStringLiteral("or use email"));
    setSecondary(orEmail);
    orEmail->setAlignment(Qt::AlignHCenter);
    form->addWidget(orEmail);
    m_email = new QLineEdit(m_form);
    m_email->setObjectName(QStringLiteral("emailField"));
    m_email->setPlaceholderText(QStringLiteral("Email"));
    m_email->setAccessibleName(QStringLiteral("Email"));
    form->addWidget(m_email);
    m_password = new QLineEdit(m_form);
    m_password->setObjectName(QStringLiteral("passwordField"));
    m_password->setPlaceholderText(QStringLiteral("Password"));
    m_password->setAccessibleName(QStringLiteral("Password"));
    m_password->setEchoMode(QLineEdit::Password);
    form->addWidget(m_password);
    auto *rule = label(m_form, QStringLiteral("passwordRule"), TextStyle::caption,
                       QStringLiteral("Passwords must contain between 8 and 128 characters."));
    setSecondary(rule);
    form->addWidget(rule);
    auto *credentials = new QHBoxLayout;
    m_createAccount = pushButton(m_form, QStringLiteral("createAccountButton"), QStringLiteral("Create account"));
    m_signIn = pushButton(m_form, QStringLiteral("signInButton"), QStringLiteral("Sign in"), true);
    credentials->addWidget(m_createAccount);
    credentials->addWidget(m_signIn);
    form->addLayout(credentials);
    auto *emailActions = new QHBoxLayout;
    m_resend = pushButton(m_form, QStringLiteral("resendConfirmationButton"), QStringLiteral("Resend confirmation"));
    m_forgot = pushButton(m_form, QStringLiteral("forgotPasswordButton"), QStringLiteral("Forgot password?"));
    emailActions->addWidget(m_resend);
    emailActions->addWidget(m_forgot);
    form->addLayout(emailActions);
    layout->addWidget(m_form);

    m_progress = new QWidget(this);
    auto *progress = new QHBoxLayout(m_progress);
    progress->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QProgressBar(m_progress);
    bar->setObjectName(QStringLiteral("accountProgress"));
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(60, 8);
    progress->addWidget(bar);
    // A browser flow waits for the user; they can abandon it here as well as in the browser.
    m_cancelBrowser = pushButton(m_progress, QStringLiteral("cancelBrowserButton"), QStringLiteral("Cancel"));
    progress->addWidget(m_cancelBrowser);
    progress->addStretch();
    layout->addWidget(m_progress);
    m_notice = label(this, QStringLiteral("authNotice"), TextStyle::caption);
    setTone(m_notice, StatusTone::green);
    layout->addWidget(m_notice);
    m_error = label(this, QStringLiteral("authError"), TextStyle::caption);
    setTone(m_error, StatusTone::orange);
    layout->addWidget(m_error);

    const QPointer<SettingsAccountSection> self(this);
    const QPointer<QorvelAuthService> auth(&m_auth);
    connect(m_signOut, &QPushButton::clicked, this, [self, auth] { runSignOut(self, auth); });
    connect(m_testBackendSignIn, &QPushButton::clicked, this, [auth] {
        if (auth)
            auth->signInToVPS();
    });
    connect(m_google, &QPushButton::clicked, this, [self, auth] { runGoogle(self, auth); });
    connect(m_createAccount, &QPushButton::clicked, this,
            [this, self, auth] { runCredentials(self, auth, true, m_email->text(), m_password->text()); });
    connect(m_signIn, &QPushButton::clicked, this,
            [this, self, auth] { runCredentials(self, auth, false, m_email->text(), m_password->text()); });
    connect(m_resend, &QPushButton::clicked, this, [this] { m_auth.resendConfirmation(m_email->text()); });
    connect(m_forgot, &QPushButton::clicked, this, [this] { m_auth.requestPasswordReset(m_email->text()); });
    connect(m_cancelBrowser, &QPushButton::clicked, this, [this] {
        if (m_environment.oauthPresenter)
            m_environment.oauthPresenter->cancel();
    });
    connect(m_email, &QLineEdit::textChanged, this, &SettingsAccountSection::refresh);
    connect(m_password, &QLineEdit::textChanged, this, &SettingsAccountSection::refresh);

    for (auto signal : {&QorvelAuthService::sessionChanged, &QorvelAuthService::isLoadingChanged,
                        &QorvelAuthService::authErrorChanged, &QorvelAuthService::authNoticeChanged})
        connect(&m_auth, signal, this, &SettingsAccountSection::refresh);
    if (m_environment.oauthPresenter)
        connect(m_environment.oauthPresenter, &QorvelOAuthPresenter::isWaitingChanged, this,
                &SettingsAccountSection::refresh);
    if (m_environment.emailConfirmation)
        connect(m_environment.emailConfirmation, &QorvelEmailConfirmationNotification::posted, this,
                [this] { completeConfirmation(true); });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // A quiet attempt, only while a confirmation is awaited; the service limits them.
        if (state == Qt::ApplicationActive && m_auth.awaitingConfirmationEmail())
            completeConfirmation(false);
    });
    refresh();
}

void SettingsAccountSection::refresh()
{
    const bool signedIn = m_auth.isSignedIn();
    const bool testBackend = !signedIn && m_environment.configuration().usesVPSPrototypeAuth();
    const bool loading = m_auth.isLoading();
    m_signedIn->setVisible(signedIn);
    m_testBackend->setVisible(testBackend);
    m_form->setVisible(!signedIn && !testBackend);

    m_signedInEmail->setText(m_auth.displayEmail());
    m_signOut->setEnabled(!loading);
    m_testBackendSignIn->setEnabled(!loading);
    const auto enabling = SettingsPresentation::accountFormEnabling(loading, m_email->text(), m_password->text());
    m_google->setEnabled(enabling.google);
    m_createAccount->setEnabled(enabling.createAccount);
    m_signIn->setEnabled(enabling.signIn);
    m_resend->setEnabled(enabling.emailActions);
    m_forgot->setEnabled(enabling.emailActions);

    const bool browserWaits = m_environment.oauthPresenter && m_environment.oauthPresenter->isWaiting();
    m_progress->setVisible(loading || browserWaits);
    m_cancelBrowser->setVisible(browserWaits);
    m_notice->setVisible(m_auth.authNotice().has_value());
    m_notice->setText(m_auth.authNotice().value_or(QString()));
    m_error->setVisible(m_auth.authError().has_value());
    m_error->setText(m_auth.authError().value_or(QString()));
}

void SettingsAccountSection::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A minimised window is still open: the user may be reading the confirmation e-mail.
    if (event->spontaneous())
        return;
    if (!m_auth.isSignedIn())
        m_auth.clearPendingEmailConfirmation(false);
}

void SettingsAccountSection::revealMessages()
{
    for (QLabel *message : {m_error, m_notice})
        if (message->isVisibleTo(this))
            revealInScrollArea(message);
}

void SettingsAccountSection::synchronize()
{
    if (m_environment.synchronizeCloudState)
        m_environment.synchronizeCloudState(true);
}

void SettingsAccountSection::completeConfirmation(bool fromCallback)
{
    runConfirmation(QPointer<SettingsAccountSection>(this), QPointer<QorvelAuthService>(&m_auth), fromCallback,
                    m_environment.uptime->now());
}

QCoro::Task<void> SettingsAccountSection::runCredentials(QPointer<SettingsAccountSection> self,
                                                         QPointer<QorvelAuthService> auth, bool createAccount,
                                                         QString email, QString password)
{
    if (!auth)
        co_return;
    bool signedIn = false;
    if (createAccount)
        signedIn = co_await auth->signUp(email, password);
    else
        signedIn = co_await auth->signIn(email, password);
    if (signedIn && self)
        self->synchronize();
}

QCoro::Task<void> SettingsAccountSection::runGoogle(QPointer<SettingsAccountSection> self,
                                                    QPointer<QorvelAuthService> auth)
{
    if (!auth)
        co_return;
    const bool signedIn = co_await auth->signInWithGoogle();
    if (signedIn && self) {
        self->m_password->clear();
        self->synchronize();
    }
}

QCoro::Task<void> SettingsAccountSection::runSignOut(QPointer<SettingsAccountSection> self,
                                                     QPointer<QorvelAuthService> auth)
{
    if (!auth)
        co_return;
    co_await auth->signOut();
    // Nobody is signed in now: the refresh clears the balance and its error.
    if (self && self->m_environment.refreshAccount)
        self->m_environment.refreshAccount();
}

QCoro::Task<void> SettingsAccountSection::runConfirmation(QPointer<SettingsAccountSection> self,
                                                          QPointer<QorvelAuthService> auth, bool fromCallback,
                                                          double nowUptime)
{
    if (!auth)
        co_return;
    const bool signedIn = co_await auth->completePendingEmailConfirmation(fromCallback, nowUptime);
    if (signedIn && self) {
        self->m_password->clear();
        self->synchronize();
    }
}

// ---- Deletion section

SettingsAccountDeletionSection::SettingsAccountDeletionSection(QorvelAuthService &authService,
                                                               const SettingsEnvironment &environment, QWidget *parent)
    : QWidget(parent), m_auth(authService), m_environment(environment)
{
    setObjectName(QStringLiteral("accountDeletionSection"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *header = label(this, QStringLiteral("dangerZoneHeader"), TextStyle::subheadline, QStringLiteral("Danger Zone"));
    setTone(header, StatusTone::red);
    layout->addWidget(header);

    m_open = pushButton(this, QStringLiteral("deleteAccountButton"), QStringLiteral("Delete account\u2026"));
    makeDestructive(m_open);
    layout->addWidget(m_open, 0, Qt::AlignLeft);

    m_confirmation = new QWidget(this);
    m_confirmation->setObjectName(QStringLiteral("deletionConfirmation"));
    auto *confirmation = new QVBoxLayout(m_confirmation);
    confirmation->setContentsMargins(0, 0, 0, 0);
    confirmation->setSpacing(10);
    auto *explanation = label(m_confirmation, QStringLiteral("deletionExplanation"), TextStyle::caption,
                              QStringLiteral("This permanently deletes your cloud account and remaining credits. Your "
                                             "local correction history stays on this computer."));
    setSecondary(explanation);
    confirmation->addWidget(explanation);
    m_googleNote = label(m_confirmation, QStringLiteral("deletionGoogleNote"), TextStyle::caption,
                         QStringLiteral("Google will open again to verify that you own this exact account before "
                                        "deletion. If MFA is enabled, Qorvel will request a fresh authenticator code "
                                        "after Google returns."));
    setSecondary(m_googleNote);
    confirmation->addWidget(m_googleNote);
    m_password = new QLineEdit(m_confirmation);
    m_password->setObjectName(QStringLiteral("deletionPasswordField"));
    m_password->setPlaceholderText(QStringLiteral("Current password"));
    m_password->setAccessibleName(QStringLiteral("Current password"));
    m_password->setEchoMode(QLineEdit::Password);
    confirmation->addWidget(m_password);
    m_code = new QLineEdit(m_confirmation);
    m_code->setObjectName(QStringLiteral("deletionCodeField"));
    m_code->setPlaceholderText(QStringLiteral("Authenticator code (only if MFA is enabled)"));
    m_code->setAccessibleName(QStringLiteral("Authenticator code (only if MFA is enabled)"));
    m_code->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    confirmation->addWidget(m_code);
    auto *buttons = new QHBoxLayout;
    m_cancel = pushButton(m_confirmation, QStringLiteral("deletionCancelButton"), QStringLiteral("Cancel"));
    m_delete = pushButton(m_confirmation, QStringLiteral("deletePermanentlyButton"), QStringLiteral("Delete permanently"));
    makeDestructive(m_delete);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_delete);
    buttons->addStretch();
    confirmation->addLayout(buttons);
    m_outcome = label(m_confirmation, QStringLiteral("deletionOutcome"), TextStyle::caption);
    confirmation->addWidget(m_outcome);
    layout->addWidget(m_confirmation);

    connect(m_open, &QPushButton::clicked, this, [this] {
        m_isConfirming = true;
        m_showsOutcome = false;
        refresh();
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        m_auth.cancelAccountDeletion();
        clearInputs();
    });
    connect(m_delete, &QPushButton::clicked, this, &SettingsAccountDeletionSection::deleteAccount);
    connect(m_password, &QLineEdit::textChanged, this, &SettingsAccountDeletionSection::refresh);
    for (auto signal : {&QorvelAuthService::sessionChanged, &QorvelAuthService::isLoadingChanged,
                        &QorvelAuthService::canCancelAccountDeletionChanged, &QorvelAuthService::authErrorChanged,
                        &QorvelAuthService::authNoticeChanged})
        connect(&m_auth, signal, this, &SettingsAccountDeletionSection::refresh);
    refresh();
}

void SettingsAccountDeletionSection::clearInputs()
{
    m_password->clear();
    m_code->clear();
    m_isConfirming = false;
    m_showsOutcome = false;
    refresh();
}

void SettingsAccountDeletionSection::refresh()
{
    setVisible(m_auth.isSignedIn());
    const bool google = m_auth.isGoogleSession();
    m_open->setVisible(!m_isConfirming);
    m_open->setEnabled(!m_auth.isLoading());
    m_confirmation->setVisible(m_isConfirming);
    m_googleNote->setVisible(google);
    m_password->setVisible(!google);
    m_code->setVisible(!google);
    const auto enabling = SettingsPresentation::deletionEnabling(m_auth.isLoading(), m_auth.canCancelAccountDeletion(),
                                                                 google, m_password->text());
    m_cancel->setEnabled(enabling.cancel);
    m_delete->setEnabled(enabling.deletePermanently);

    // The service's sentence about the deletion started here, where the user looks after pressing.
    const auto error = m_auth.authError();
    const auto notice = m_auth.authNotice();
    const QString outcome = m_showsOutcome ? error.value_or(notice.value_or(QString())) : QString();
    if (outcome != m_outcome->text() || m_outcome->isVisibleTo(this) != !outcome.isEmpty()) {
        m_outcome->setText(outcome);
        setTone(m_outcome, error ? StatusTone::orange : StatusTone::green);
        m_outcome->setVisible(!outcome.isEmpty());
        if (!outcome.isEmpty())
            revealInScrollArea(m_outcome);
    }
}

void SettingsAccountDeletionSection::deleteAccount()
{
    const QString password = m_password->text();
    const QString code = m_code->text();
    // Cleared before any request: a secret never waits in a field.
    m_password->clear();
    m_code->clear();
    m_showsOutcome = true;
    runDeletion(QPointer<SettingsAccountDeletionSection>(this), QPointer<QorvelAuthService>(&m_auth), password, code);
}

QCoro::Task<void> SettingsAccountDeletionSection::runDeletion(QPointer<SettingsAccountDeletionSection> self,
                                                              QPointer<QorvelAuthService> auth, QString password,
                                                              QString code)
{
    if (!auth)
        co_return;
    // The path follows the session as it is when the deletion starts.
    bool deleted = false;
    if (auth->isGoogleSession())
        deleted = co_await auth->deleteGoogleAccount();
    else
        deleted = co_await auth->deleteAccount(password, code);
    if (!self)
        co_return;
    if (!deleted) {
        // Refused: the area stays open with the reason beside the button, ready for another try.
        if (self->m_password->isVisible())
            self->m_password->setFocus(Qt::OtherFocusReason);
        co_return;
    }
    self->m_isConfirming = false;
    self->m_showsOutcome = false;
    self->refresh();
    Q_EMIT self->accountDeleted();
    if (self->m_environment.refreshAccount)
        self->m_environment.refreshAccount();
}

} // namespace qorvel
