#include "onboarding/OnboardingView.h"

#include "core/UserDefaults.h"
#include "foundation/QorvelAppEnvironment.h"
#include "foundation/QorvelUpdater.h"
#include "ui/QorvelPalette.h"
#include "ui/QorvelTypeScale.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace qorvel {

OnboardingView::OnboardingView(QorvelAuthService &, ConnectivityService &, QorvelUpdater &updater, bool canCancel,
                               std::function<void()> onComplete, std::function<void()> onCancel, QWidget *parent)
    : QWidget(parent), m_updater(updater), m_onComplete(std::move(onComplete)), m_onCancel(std::move(onCancel)),
      m_hasStoredCheckChoice(UserDefaults::shared().contains(QorvelUpdater::automaticChecksKey))
{
    setObjectName(QStringLiteral("onboardingView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 24, 32, 32);

    auto *header = new QHBoxLayout;
    header->addStretch();
    if (canCancel) {
        auto *close = new QPushButton(QStringLiteral("Close"), this);
        close->setObjectName(QStringLiteral("onboardingCloseButton"));
        connect(close, &QPushButton::clicked, this, [this] { m_onCancel(); });
        auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
        connect(escape, &QShortcut::activated, this, [this] { m_onCancel(); });
        header->addWidget(close);
    }
    layout->addLayout(header);
    layout->addStretch();

    auto *title = new QLabel(this);
    title->setObjectName(QStringLiteral("onboardingTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setText(QStringLiteral("Welcome to ") + QorvelAppEnvironment::displayName());
    QFont font = title->font();
    font.setPixelSize(QorvelTypeScale::onboardingTitle);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    QPalette titlePalette = title->palette();
    titlePalette.setColor(QPalette::WindowText, QorvelPalette::onboardingText());
    title->setPalette(titlePalette);
    layout->addWidget(title);
    layout->addStretch();

    auto *footer = new QHBoxLayout;
    footer->addStretch();
    auto *finishButton = new QPushButton(QStringLiteral("Finish Onboarding"), this);
    finishButton->setObjectName(QStringLiteral("onboardingFinishButton"));
    finishButton->setDefault(true);
    connect(finishButton, &QPushButton::clicked, this, &OnboardingView::finish);
    footer->addWidget(finishButton);
    layout->addLayout(footer);
}

void OnboardingView::finish()
{
    // The ready step's initial choices: automatic checks as stored (on when never set), automatic
    // installation as the updater has it.
    const bool checkAutomatically = m_hasStoredCheckChoice ? m_updater.automaticallyChecksForUpdates() : true;
    m_updater.applyOnboardingPreferences(checkAutomatically, m_updater.automaticallyDownloadsUpdates());
    m_onComplete();
}

} // namespace qorvel
