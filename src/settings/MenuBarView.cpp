#include "settings/MenuBarView.h"

#include "core/UserDefaults.h"
#include "model/CloudCorrectionModel.h"
#include "foundation/QorvelAppEnvironment.h"
#include "ui/QorvelTypeScale.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qorvel {

namespace {

QLabel *label(QWidget *parent, const QString &name, int pixelSize, QFont::Weight weight)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    return label;
}

} // namespace

MenuBarView::MenuBarView(QorvelCloudService &, ConnectivityService &, QorvelAuthService &, UserDefaults &defaults,
                         std::function<void()> openPreferences, std::function<void()> openCreditPacks,
                         QWidget *parent)
    : QWidget(parent), m_defaults(defaults), m_openPreferences(std::move(openPreferences)),
      m_openCreditPacks(std::move(openCreditPacks))
{
    setObjectName(QStringLiteral("menuBarView"));
    setFixedWidth(306);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(14);

    auto *name = label(this, QStringLiteral("menuBarTitle"), QorvelTypeScale::popoverTitle, QFont::DemiBold);
    name->setText(QorvelAppEnvironment::displayName());
    layout->addWidget(name);

    auto *card = new QWidget(this);
    card->setObjectName(QStringLiteral("cloudModeCard"));
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(12, 6, 12, 6);
    cardLayout->setSpacing(2);
    m_speed = label(card, QStringLiteral("cloudModeTitle"), QorvelTypeScale::body, QFont::DemiBold);
    cardLayout->addWidget(m_speed);
    auto *retention = label(card, QStringLiteral("cloudModeRetention"), QorvelTypeScale::caption, QFont::Normal);
    retention->setText(QStringLiteral("Zero Data Retention \u00B7 TLS 1.3"));
    cardLayout->addWidget(retention);
    layout->addWidget(card, 0, Qt::AlignHCenter);

    auto *footer = new QHBoxLayout;
    footer->setSpacing(8);
    auto *settings = new QPushButton(QStringLiteral("Settings"), this);
    settings->setObjectName(QStringLiteral("menuBarSettingsButton"));
    settings->setFlat(true);
    connect(settings, &QPushButton::clicked, this, [this] { m_openPreferences(); });
    auto *quit = new QPushButton(QStringLiteral("Quit"), this);
    quit->setObjectName(QStringLiteral("menuBarQuitButton"));
    quit->setFlat(true);
    connect(quit, &QPushButton::clicked, this, [] { QCoreApplication::quit(); });
    footer->addWidget(settings);
    footer->addStretch();
    footer->addWidget(quit);
    layout->addLayout(footer);

    refreshSpeed();
    connect(&defaults, &UserDefaults::changed, this, [this](const QString &key) {
        if (key == CloudCorrectionModel::preferenceKey())
            refreshSpeed();
    });
}

void MenuBarView::refreshSpeed()
{
    const auto model = CloudCorrectionModel::storedValue(m_defaults.string(CloudCorrectionModel::preferenceKey()));
    m_speed->setText(model.title());
}

} // namespace qorvel
