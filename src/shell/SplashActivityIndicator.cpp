#include "shell/SplashActivityIndicator.h"

#include "ui/QorvelPalette.h"

#include <QPainter>

namespace qorvel {

SplashActivityIndicator::SplashActivityIndicator(QWidget *parent) : QWidget(parent)
{
    setFixedSize(sizeHint());
    m_timer.setInterval(33);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 12) % 360;
        update();
    });
}

void SplashActivityIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(2, 2, -2, -2);
    QColor track = QorvelPalette::secondaryText(palette());
    track.setAlphaF(0.2f);
    painter.setPen(QPen(track, 2));
    painter.drawEllipse(bounds);
    painter.setPen(QPen(QorvelPalette::secondaryText(palette()), 2, Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(bounds, -m_angle * 16, 100 * 16);
}

void SplashActivityIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer.start();
}

void SplashActivityIndicator::hideEvent(QHideEvent *event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}

} // namespace qorvel
