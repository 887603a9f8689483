#include "shell/ImmediateSplashView.h"

#include "foundation/QorvelAppEnvironment.h"
#include "platform/DisplayOptions.h"
#include "shell/EarlySplashController.h"
#include "shell/SplashActivityIndicator.h"
#include "shell/StartupGlassSurface.h"
#include "ui/QorvelLogo.h"
#include "ui/QorvelPalette.h"
#include "ui/QorvelSymbol.h"
#include "ui/QorvelTypeScale.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace qorvel {

QString ImmediateSplashView::statusText(EarlySplashPhase phase)
{
    switch (phase) {
    case EarlySplashPhase::preparing:
        return QStringLiteral("Getting ready…");
    case EarlySplashPhase::ready:
        return QStringLiteral("Ready to correct");
    }
    return {};
}

double ImmediateSplashView::phaseAnimationDuration(bool reduceMotion)
{
    return reduceMotion ? 0.0 : 0.2;
}

ImmediateSplashView::ImmediateSplashView(EarlySplashController &controller, DisplayOptions &displayOptions,
                                         QWidget *parent)
    : QWidget(parent), m_controller(&controller), m_displayOptions(displayOptions)
{
    setObjectName(QStringLiteral("immediateSplashView"));
    setAttribute(Qt::WA_TranslucentBackground);

    auto *logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("splashLogo"));
    logo->setFixedSize(58, 58);
    logo->setPixmap(QorvelLogo::pixmap(58, devicePixelRatioF()));

    auto *title = new QLabel(QorvelAppEnvironment::displayName(), this);
    title->setObjectName(QStringLiteral("splashTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setFont(QorvelTypeScale::font(QorvelTypeScale::splashTitle, QFont::DemiBold));
    title->setAlignment(Qt::AlignCenter);

    // The status line reads as one element: its text.
    m_statusLine = new QWidget(this);
    m_statusLine->setObjectName(QStringLiteral("splashStatusLine"));
    m_statusLine->setFixedHeight(20);
    auto *line = new QHBoxLayout(m_statusLine);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    m_spinner = new SplashActivityIndicator(m_statusLine);
    m_spinner->setObjectName(QStringLiteral("splashSpinner"));
    m_readyIcon = new QLabel(m_statusLine);
    m_readyIcon->setObjectName(QStringLiteral("splashReadyIcon"));
    m_readyIcon->setFixedSize(16, 16);
    m_readyIcon->setPixmap(
        QorvelSymbols::pixmap(QorvelSymbol::checkmarkCircleFill, QorvelPalette::green(), 16, devicePixelRatioF()));
    m_status = new QLabel(m_statusLine);
    m_status->setObjectName(QStringLiteral("splashStatusText"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setFont(QorvelTypeScale::font(QorvelTypeScale::body, QFont::Medium));
    QPalette secondary = m_status->palette();
    secondary.setColor(QPalette::WindowText, QorvelPalette::secondaryText(palette()));
    m_status->setPalette(secondary);
    line->addStretch(1);
    line->addWidget(m_spinner);
    line->addWidget(m_readyIcon);
    line->addWidget(m_status);
    line->addStretch(1);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(16);
    stack->addStretch(1);
    stack->addWidget(logo, 0, Qt::AlignHCenter);
    stack->addWidget(title, 0, Qt::AlignHCenter);
    stack->addWidget(m_statusLine);
    stack->addStretch(1);
    // The window decides the size; the content never resizes it.
    stack->setSizeConstraint(QLayout::SetNoConstraint);

    applyPhase(false);
    connect(&controller, &EarlySplashController::phaseChanged, this, [this] {
        applyPhase(phaseAnimationDuration(m_displayOptions.shouldReduceMotion()) > 0);
    });
}

void ImmediateSplashView::applyPhase(bool animated)
{
    const EarlySplashPhase phase = m_controller ? m_controller->phase() : EarlySplashPhase::preparing;
    const bool ready = phase == EarlySplashPhase::ready;
    m_status->setText(statusText(phase));
    m_statusLine->setAccessibleName(statusText(phase));
    m_spinner->setVisible(!ready);
    m_readyIcon->setVisible(ready);

    if (m_animation)
        m_animation->stop();
    m_readyIcon->setGraphicsEffect(nullptr);
    if (!animated || !ready)
        return;
    // The check fades in.
    auto *effect = new QGraphicsOpacityEffect(m_readyIcon);
    effect->setOpacity(0);
    m_readyIcon->setGraphicsEffect(effect);
    auto *animation = new QPropertyAnimation(effect, "opacity", this);
    animation->setDuration(int(phaseAnimationDuration(false) * 1000));
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(animation, &QPropertyAnimation::finished, this, [this] { m_readyIcon->setGraphicsEffect(nullptr); });
    m_animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void ImmediateSplashView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    StartupGlassSurface::paint(painter, QRectF(rect()), palette());
}

} // namespace qorvel
