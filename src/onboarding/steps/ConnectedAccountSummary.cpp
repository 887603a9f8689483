#include "onboarding/steps/ConnectedAccountSummary.h"

#include "accounts/QorvelAuthService.h"
#include "cloud/QorvelCloudService.h"
#include "onboarding/OnboardingComponents.h"
#include "onboarding/OnboardingRules.h"
#include "onboarding/steps/OnboardingStepContext.h"
#include "onboarding/steps/OnboardingStepHeading.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QVBoxLayout>

namespace qorvel {

using namespace OnboardingLook;

ConnectedAccountSummary::ConnectedAccountSummary(OnboardingStepContext &context, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("connectedAccountSummary"));
    const OnboardingEnvironment &env = context.environment();
    QorvelAuthService *auth = env.authService;
    auto *layout = pageLayout(this, context.isCompact() ? 8 : 12);
    layout->addStretch();
    layout->addWidget(new OnboardingStepHeading(OnboardingStep::account, context.isCompact(), this));
    layout->addWidget(centred(connectedAccount(auth), this));
    if (context.isPrototype()) {
        layout->addWidget(centred(sessionCheck(auth, env.hasCorrectionEndpoint && env.hasCorrectionEndpoint()), this));
    } else {
        layout->addWidget(centred(creditExplanation(env.cloudService), this));
        // Each showing fetches the balance afresh.
        env.cloudService->refreshAccount();
    }
    auto busy = [auth, signOut = m_signOut, checkSession = m_checkSession] {
        signOut->setEnabled(!auth->isLoading());
        if (checkSession)
            checkSession->setEnabled(!auth->isLoading());
    };
    connect(auth, &QorvelAuthService::isLoadingChanged, this, busy);
    busy();
    QLabel *closing = label(this, QStringLiteral("accountReadyLine"),
                            QStringLiteral("Your account is ready. Continue to review the remaining setup."), 12,
                            QFont::Medium, 0.68);
    closing->setAlignment(Qt::AlignCenter);
    layout->addWidget(closing);
    layout->addStretch();
}

QWidget *ConnectedAccountSummary::connectedAccount(QorvelAuthService *auth)
{
    auto *connected = new OnboardingPanel(16, this);
    connected->setObjectName(QStringLiteral("connectedAccount"));
    connected->setFixedHeight(76);
    connected->setMaximumWidth(620);
    auto *h = new QHBoxLayout(connected);
    h->setContentsMargins(18, 0, 18, 0);
    h->setSpacing(14);
    h->addWidget(symbol(connected, QStringLiteral("checkmark.circle.fill"), 26, green()));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(label(connected, QStringLiteral("alreadyConnected"), QStringLiteral("Already connected"), 15, QFont::Bold));
    texts->addWidget(label(connected, QStringLiteral("connectedEmail"), auth->displayEmail(), 12, QFont::Medium, 0.68));
    h->addLayout(texts, 1);
    m_signOut = new QPushButton(QStringLiteral("Sign out"), connected);
    m_signOut->setObjectName(QStringLiteral("signOutButton"));
    styleDarkCapsule(m_signOut);
    connect(m_signOut, &QPushButton::clicked, this, [auth] { auth->signOut(); });
    h->addWidget(m_signOut);
    return connected;
}

QWidget *ConnectedAccountSummary::sessionCheck(QorvelAuthService *auth, bool hasCorrectionEndpoint)
{
    auto *group = new QWidget(this);
    group->setObjectName(QStringLiteral("sessionCheckGroup"));
    auto *g = pageLayout(group, 6);
    m_checkSession = new QPushButton(QStringLiteral("Check test session"), group);
    m_checkSession->setObjectName(QStringLiteral("checkTestSessionButton"));
    styleStandard(m_checkSession);
    connect(m_checkSession, &QPushButton::clicked, this, [auth] { auth->checkVPSSession(); });
    g->addWidget(m_checkSession, 0, Qt::AlignLeft);
    QLabel *notice = label(group, QStringLiteral("sessionCheckNotice"), {}, 10);
    setColor(notice, green());
    QLabel *error = label(group, QStringLiteral("sessionCheckError"), {}, 10);
    setColor(error, orange());
    g->addWidget(notice);
    g->addWidget(error);
    g->addWidget(label(
        group, QStringLiteral("vpsStatusLine"),
        hasCorrectionEndpoint
            ? QStringLiteral("QorvelVPS corrections are connected. This environment uses test credits only.")
            : QStringLiteral("QorvelVPS authentication is ready. Corrections and credits are not connected yet."),
        12, QFont::Normal, 0.68));
    auto refresh = [auth, notice, error] {
        notice->setVisible(auth->authNotice().has_value());
        notice->setText(auth->authNotice().value_or(QString()));
        error->setVisible(auth->authError().has_value());
        error->setText(auth->authError().value_or(QString()));
    };
    connect(auth, &QorvelAuthService::authNoticeChanged, group, refresh);
    connect(auth, &QorvelAuthService::authErrorChanged, group, refresh);
    refresh();
    group->setMaximumWidth(620);
    return group;
}

QWidget *ConnectedAccountSummary::creditExplanation(QorvelCloudService *cloud)
{
    auto *panel = new OnboardingPanel(16, this);
    panel->setObjectName(QStringLiteral("creditExplanation"));
    panel->setMaximumWidth(620);
    auto *v = new QVBoxLayout(panel);
    v->setContentsMargins(16, 16, 16, 16);
    v->setSpacing(8);
    v->addWidget(label(panel, QStringLiteral("creditsTitle"), QStringLiteral("Your credits, explained."), 15, QFont::Bold));
    QLabel *balance = label(panel, QStringLiteral("balanceLine"), {}, 13, QFont::DemiBold);
    auto *loading = new QProgressBar(panel);
    loading->setObjectName(QStringLiteral("balanceLoading"));
    loading->setRange(0, 0);
    loading->setFixedSize(80, 6);
    loading->setTextVisible(false);
    loading->setAccessibleName(QStringLiteral("Loading your balance\u2026"));
    QLabel *error = label(panel, QStringLiteral("balanceError"), {}, 10);
    setColor(error, orange());
    auto *retry = new QPushButton(QStringLiteral("Retry"), panel);
    retry->setObjectName(QStringLiteral("balanceRetryButton"));
    styleStandard(retry);
    connect(retry, &QPushButton::clicked, this, [cloud] { cloud->refreshAccount(); });
    v->addWidget(balance);
    v->addWidget(loading);
    v->addWidget(error);
    v->addWidget(retry, 0, Qt::AlignLeft);
    v->addWidget(label(panel, QStringLiteral("creditsExplanation"),
                       QStringLiteral("Credits pay for your corrections. Longer texts use more credits, and the amount "
                                      "also depends on your speed mode. No subscription or automatic renewal."),
                       12, QFont::Normal, 0.68));
    auto refresh = [cloud, balance, loading, error, retry] {
        const auto account = cloud->account();
        const auto line = OnboardingBalanceLine::line(
            account ? std::optional<double>(account->availableCredits) : std::nullopt, cloud->isRefreshingAccount(),
            cloud->loadingError());
        using Kind = OnboardingBalanceLine::Kind;
        balance->setVisible(line.kind == Kind::balance);
        balance->setText(line.kind == Kind::balance ? line.text : QString());
        loading->setVisible(line.kind == Kind::loading);
        error->setVisible(line.kind == Kind::error);
        error->setText(line.kind == Kind::error ? line.text : QString());
        retry->setVisible(line.kind == Kind::error);
    };
    connect(cloud, &QorvelCloudService::accountChanged, panel, refresh);
    connect(cloud, &QorvelCloudService::isRefreshingAccountChanged, panel, refresh);
    connect(cloud, &QorvelCloudService::loadingErrorChanged, panel, refresh);
    refresh();
    return panel;
}

} // namespace qorvel
