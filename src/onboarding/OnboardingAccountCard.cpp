#include "onboarding/OnboardingAccountCard.h"

#include "accounts/QorvelAuthService.h"
#include "accounts/QorvelEmailConfirmationNotification.h"
#include "accounts/QorvelOAuthPresenter.h"
#include "core/Clock.h"
#include "core/Sleeper.h"
#include "onboarding/OnboardingComponents.h"
#include "onboarding/OnboardingRules.h"
#include "ui/SegmentedPicker.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace qorvel {

using namespace OnboardingLook;
namespace Rules = OnboardingAccountCardRules;

// ---- ResendCooldown ----

ResendCooldown::ResendCooldown(const UptimeClock &uptime, Sleeper &sleeper, QObject *parent)
    : QObject(parent), m_uptime(uptime), m_sleeper(sleeper)
{
}

ResendCooldown::~ResendCooldown()
{
    m_lifetime.cancel();
}

bool ResendCooldown::canResendNow() const
{
    // Only the wait that follows the request ends the cooldown, 25 s after the request finished.
    return !m_until;
}

void ResendCooldown::begin(std::function<QCoro::Task<void>()> request)
{
    m_until = m_uptime.now() + seconds;
    Q_EMIT changed();
    run(QPointer(this), std::move(request), &m_sleeper, m_lifetime);
}

QCoro::Task<void> ResendCooldown::run(QPointer<ResendCooldown> self, std::function<QCoro::Task<void>()> request,
                                      Sleeper *sleeper, CancelToken token)
{
    co_await request();
    if (!self)
        co_return;
    const bool ranOut = co_await sleeper->sleepUnlessCancelled(seconds, token);
    Q_UNUSED(ranOut);
    if (self)
        self->endIfDue();
}

void ResendCooldown::endIfDue()
{
    // A later press set a later deadline: that one's wait ends it.
    if (m_until && m_uptime.now() >= *m_until) {
        m_until.reset();
        Q_EMIT changed();
    }
}

// ---- OnboardingAccountCard ----

namespace {

QCoro::Task<void> sendResend(QPointer<QorvelAuthService> auth, QString email)
{
    if (auth) {
        const bool sent = co_await auth->resendConfirmation(email);
        Q_UNUSED(sent);
    }
}

// Return in one of the card's fields submits the card. The flow around it binds Return to its
// forward button; claiming the key before shortcuts run keeps it for the field.
class ReturnSubmits final : public QObject {
public:
    ReturnSubmits(QLineEdit *field, QPushButton *submit) : QObject(field), m_submit(submit)
    {
        field->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return QObject::eventFilter(watched, event);
        event->accept();
        if (event->type() == QEvent::KeyPress && m_submit->isEnabled())
            m_submit->click();
        return event->type() == QEvent::KeyPress;
    }

private:
    QPushButton *m_submit;
};

} // namespace

OnboardingAccountCard::OnboardingAccountCard(bool compact, QorvelAuthService &authService, bool prototype,
                                             Bindings bindings, const UptimeClock &uptime, Sleeper &sleeper,
                                             QorvelEmailConfirmationNotification *emailConfirmation,
                                             QorvelOAuthPresenter *presenter, QWidget *parent)
    : QWidget(parent), m_auth(authService), m_prototype(prototype), m_bindings(std::move(bindings)),
      m_uptime(uptime), m_cooldown(new ResendCooldown(uptime, sleeper, this)), m_presenter(presenter)
{
    setObjectName(QStringLiteral("onboardingAccountCard"));
    setMaximumWidth(620);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *panel = new OnboardingPanel(16, this);
    outer->addWidget(panel);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(compact ? 8 : 10);

    // Header: title, subtitle, and the form's mode.
    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(label(panel, QStringLiteral("accountCardTitle"), QStringLiteral("Qorvel Account"), 15, QFont::Bold));
    titles->addWidget(label(panel, QStringLiteral("accountCardSubtitle"),
                            prototype ? QStringLiteral("Use your email address and password.")
                                      : QStringLiteral("Use Google or your email address."),
                            11, QFont::Normal, 0.68));
    header->addLayout(titles);
    header->addStretch();
    if (!prototype) {
        QList<QPair<QString, QString>> segments;
        for (OnboardingAuthMode mode : OnboardingAuthMode::allCases())
            segments.append({mode.title(), mode.rawValue()});
        m_modePicker = new SegmentedPicker(segments, panel);
        m_modePicker->setObjectName(QStringLiteral("accountModePicker"));
        m_modePicker->setAccessibleName(QStringLiteral("Account action"));
        m_modePicker->setFixedWidth(230);
        connect(m_modePicker, &SegmentedPicker::chosen, this, [this](const QString &value) {
            m_bindings.setAuthMode(value == QStringLiteral("signIn") ? OnboardingAuthMode::signIn
                                                                       : OnboardingAuthMode::createAccount);
            refresh();
        });
        header->addWidget(m_modePicker);
    }
    layout->addLayout(header);

    if (prototype) {
        m_vps = new QPushButton(QStringLiteral("Sign in to QorvelVPS"), panel);
        m_vps->setObjectName(QStringLiteral("signInToVPSButton"));
        styleProminent(m_vps);
        connect(m_vps, &QPushButton::clicked, this, [this] { m_auth.signInToVPS(); });
        layout->addWidget(m_vps);
        layout->addWidget(label(panel, QStringLiteral("vpsCaption"),
                                QStringLiteral("Private test environment. Sign in in the secure window. "
                                               "Registration is closed."),
                                10, QFont::Normal, 0.68));
    } else {
        m_google = new QPushButton(QStringLiteral("Continue with Google"), panel);
        m_google->setObjectName(QStringLiteral("continueWithGoogleButton"));
        styleProminent(m_google);
        connect(m_google, &QPushButton::clicked, this, [this] { m_bindings.authenticateWithGoogle(); });
        layout->addWidget(m_google);

        auto *divider = new QHBoxLayout;
        divider->setSpacing(10);
        auto rule = [panel] {
            auto *line = new OnboardingPanelDivider(panel);
            return line;
        };
        divider->addWidget(rule());
        QLabel *orLabel = label(panel, QStringLiteral("orUseEmail"), QStringLiteral("or use email"), 10, QFont::Normal, 0.68);
        orLabel->setWordWrap(false);
        divider->addWidget(orLabel);
        divider->addWidget(rule());
        layout->addLayout(divider);

        auto *fields = new QHBoxLayout;
        fields->setSpacing(8);
        m_email = new QLineEdit(panel);
        m_email->setObjectName(QStringLiteral("accountEmailField"));
        m_email->setPlaceholderText(QStringLiteral("Email"));
        m_password = new QLineEdit(panel);
        m_password->setObjectName(QStringLiteral("accountPasswordField"));
        m_password->setPlaceholderText(QStringLiteral("Password"));
        m_password->setEchoMode(QLineEdit::Password);
        for (QLineEdit *field : {m_email, m_password}) {
            field->setFixedHeight(34);
            field->setStyleSheet(OnboardingFieldBackground::styleSheet());
        }
        m_email->setText(m_bindings.authEmail());
        m_password->setText(m_bindings.authPassword());
        connect(m_email, &QLineEdit::textChanged, this, [this](const QString &text) {
            if (text == m_bindings.authEmail())
                return;
            m_bindings.setAuthEmail(text);
            // Another address ends the pending confirmation; typing the old one again does not bring it back.
            const auto awaiting = m_auth.awaitingConfirmationEmail();
            if (awaiting && text.trimmed().compare(*awaiting, Qt::CaseInsensitive) != 0)
                m_auth.clearPendingEmailConfirmation(false);
            refresh();
        });
        connect(m_password, &QLineEdit::textChanged, this, [this](const QString &text) {
            if (text != m_bindings.authPassword())
                m_bindings.setAuthPassword(text);
            refresh();
        });
        m_submit = new QPushButton(panel);
        m_submit->setObjectName(QStringLiteral("accountSubmitButton"));
        styleProminent(m_submit);
        connect(m_submit, &QPushButton::clicked, this,
                [this] { m_bindings.authenticate(m_bindings.authMode() == OnboardingAuthMode::createAccount); });
        new ReturnSubmits(m_email, m_submit);
        new ReturnSubmits(m_password, m_submit);
        fields->addWidget(m_email, 1);
        fields->addWidget(m_password, 1);
        fields->addWidget(m_submit);
        layout->addLayout(fields);

        m_freeCredits = label(panel, QStringLiteral("freeCreditsLine"),
                              QStringLiteral("Includes $2 in free credits after email confirmation \u00B7 No card required."),
                              11, QFont::Medium, 0.84);
        layout->addWidget(m_freeCredits);
    }

    // Status line: progress, the service's error or notice (with "Resend email" beside it), or the hint.
    auto *status = new QHBoxLayout;
    status->setSpacing(10);
    m_progress = new QProgressBar(panel);
    m_progress->setObjectName(QStringLiteral("accountProgress"));
    m_progress->setRange(0, 0);
    m_progress->setFixedSize(80, 6);
    m_progress->setTextVisible(false);
    m_progress->setAccessibleName(QStringLiteral("Connecting to Qorvel"));
    m_message = label(panel, QStringLiteral("accountMessage"), {}, 11);
    m_hint = label(panel, QStringLiteral("accountHint"), QStringLiteral("Passwords must contain between 8 and 128 characters."),
                   10, QFont::Normal, 0.68);
    m_resend = new QPushButton(panel);
    m_resend->setObjectName(QStringLiteral("resendConfirmationButton"));
    styleDarkCapsule(m_resend);
    connect(m_resend, &QPushButton::clicked, this, &OnboardingAccountCard::resend);
    // The browser cannot be closed for the user: a sign-in waiting in it is abandoned here.
    m_cancelBrowser = new QPushButton(QStringLiteral("Cancel"), panel);
    m_cancelBrowser->setObjectName(QStringLiteral("cancelBrowserButton"));
    styleDarkCapsule(m_cancelBrowser);
    connect(m_cancelBrowser, &QPushButton::clicked, this, [this] {
        if (m_presenter)
            m_presenter->cancel();
    });
    if (m_presenter)
        connect(m_presenter, &QorvelOAuthPresenter::isWaitingChanged, this, &OnboardingAccountCard::refresh);
    status->addWidget(m_progress);
    status->addWidget(m_cancelBrowser);
    status->addWidget(m_message, 1);
    status->addWidget(m_hint, 1);
    status->addWidget(m_resend);
    layout->addLayout(status);

    connect(&m_auth, &QorvelAuthService::isLoadingChanged, this, &OnboardingAccountCard::refresh);
    connect(&m_auth, &QorvelAuthService::authErrorChanged, this, &OnboardingAccountCard::refresh);
    connect(&m_auth, &QorvelAuthService::authNoticeChanged, this, &OnboardingAccountCard::refresh);
    connect(&m_auth, &QorvelAuthService::awaitingConfirmationEmailChanged, this, &OnboardingAccountCard::refresh);
    connect(&m_auth, &QorvelAuthService::prefersSignInModeChanged, this, [this] {
        // Only a change to true moves the form; a value already true when the card appeared does not.
        if (m_auth.prefersSignInMode())
            m_bindings.setAuthMode(OnboardingAuthMode::signIn);
        refresh();
    });
    connect(m_cooldown, &ResendCooldown::changed, this, &OnboardingAccountCard::refresh);
    if (emailConfirmation)
        connect(emailConfirmation, &QorvelEmailConfirmationNotification::posted, this,
                &OnboardingAccountCard::confirmationCallbackArrived);
    refresh();
}

bool OnboardingAccountCard::isAwaitingConfirmationForCurrentEmail() const
{
    return Rules::isAwaitingConfirmationForCurrentEmail(m_auth.awaitingConfirmationEmail(), m_bindings.authEmail());
}

void OnboardingAccountCard::refresh()
{
    const bool loading = m_auth.isLoading();
    const OnboardingAuthMode mode = m_bindings.authMode();
    const bool awaiting = isAwaitingConfirmationForCurrentEmail();
    if (m_modePicker)
        m_modePicker->setValue(mode.rawValue());
    if (m_google)
        m_google->setEnabled(!loading);
    if (m_vps)
        m_vps->setEnabled(!loading);
    if (m_submit) {
        m_submit->setText(mode.title());
        m_submit->setEnabled(Rules::canSubmit(loading, m_bindings.authEmail(), m_bindings.authPassword()));
        if (m_password->text() != m_bindings.authPassword())
            m_password->setText(m_bindings.authPassword());
        m_freeCredits->setVisible(Rules::showsFreeCreditsLine(mode, awaiting));
    }
    const auto status = Rules::status(loading, m_auth.authError(), m_auth.authNotice(), m_prototype);
    using Kind = Rules::StatusKind;
    m_progress->setVisible(status.kind == Kind::progress);
    m_cancelBrowser->setVisible(status.kind == Kind::progress && m_presenter && m_presenter->isWaiting());
    m_hint->setVisible(status.kind == Kind::hint);
    const bool isMessage = status.kind == Kind::error || status.kind == Kind::notice;
    m_message->setVisible(isMessage);
    if (isMessage) {
        m_message->setText(status.text);
        setColor(m_message, status.kind == Kind::error ? orange() : green());
    }
    m_resend->setVisible(isMessage && awaiting);
    const bool canResend = m_cooldown->canResendNow();
    m_resend->setText(canResend ? QStringLiteral("Resend email") : QStringLiteral("Email sent"));
    m_resend->setEnabled(!loading && canResend);
}

void OnboardingAccountCard::resend()
{
    const QString email = m_bindings.authEmail().trimmed();
    if (email.isEmpty())
        return;
    QPointer<QorvelAuthService> auth(&m_auth);
    m_cooldown->begin([auth, email] { return sendResend(auth, email); });
}

void OnboardingAccountCard::confirmationCallbackArrived()
{
    completeConfirmation(QPointer(this), true, m_uptime.now());
}

void OnboardingAccountCard::applicationBecameActive()
{
    if (!m_auth.awaitingConfirmationEmail())
        return;
    completeConfirmation(QPointer(this), false, m_uptime.now());
}

QCoro::Task<void> OnboardingAccountCard::completeConfirmation(QPointer<OnboardingAccountCard> self,
                                                              bool fromCallback, double nowUptime)
{
    if (!self)
        co_return;
    // A stored session replaces the card, so the password is cleared through the flow's binding.
    const auto setPassword = self->m_bindings.setAuthPassword;
    const bool signedIn = co_await self->m_auth.completePendingEmailConfirmation(fromCallback, nowUptime);
    if (signedIn && setPassword)
        setPassword(QString());
}

void OnboardingAccountCard::focusFirstField()
{
    if (m_email)
        m_email->setFocus(Qt::OtherFocusReason);
    else if (m_vps)
        m_vps->setFocus(Qt::OtherFocusReason);
}

void OnboardingAccountCard::disappear()
{
    if (m_auth.isSignedIn())
        return;
    m_auth.clearPendingEmailConfirmation(false);
    m_bindings.setAuthPassword(QString());
}

} // namespace qorvel
