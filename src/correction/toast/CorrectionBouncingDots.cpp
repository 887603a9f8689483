#include "correction/toast/CorrectionBouncingDots.h"

#include "correction/toast/CorrectionToastStyle.h"

#include <QPainter>

#include <cmath>

namespace qorvel {

namespace {
constexpr double dotSize = 4;
constexpr double dotSpacing = 3;
} // namespace

CorrectionBouncingDots::CorrectionBouncingDots(bool reduceMotion, QWidget *parent)
    : QWidget(parent), m_reduceMotion(reduceMotion)
{
    setObjectName(QStringLiteral("correctionBouncingDots"));
    setFixedSize(18, 12);
    setAttribute(Qt::WA_TranslucentBackground);
    // At most 30 redraws a second.
    m_timer.setInterval(34);
    connect(&m_timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    m_elapsed.start();
}

double CorrectionBouncingDots::lift(double seconds, int index)
{
    const double s = std::sin(7.5 * seconds - 0.8 * index);
    return s >= 0 ? 3.5 * s : 0;
}

void CorrectionBouncingDots::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double seconds = m_elapsed.elapsed() / 1000.0;
    const double top = (height() - dotSize) / 2;
    for (int i = 0; i < 3; ++i) {
        const double opacity = m_reduceMotion ? restingOpacity(i) : 1.0;
        const double y = m_reduceMotion ? top : top - lift(seconds, i);
        painter.setBrush(CorrectionToastStyle::white(0.92 * opacity));
        painter.drawEllipse(QRectF(i * (dotSize + dotSpacing), y, dotSize, dotSize));
    }
}

void CorrectionBouncingDots::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_reduceMotion)
        m_timer.start();
}

void CorrectionBouncingDots::hideEvent(QHideEvent *event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}

} // namespace qorvel
