#include "ui/QorvelLogo.h"

#include <QPainter>
#include <QPainterPath>

namespace qorvel::QorvelLogo {

void paint(QPainter &painter, const QRectF &rect)
{
    // Drawn on an 18-unit grid, like the application icon: a blue rounded square with a white lens.
    const qreal unit = std::min(rect.width(), rect.height()) / 18.0;
    const QPointF origin(rect.center().x() - 9 * unit, rect.center().y() - 9 * unit);
    auto at = [&](qreal x, qreal y) { return origin + QPointF(x * unit, y * unit); };

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x3b, 0x5b, 0xdb));
    painter.drawRoundedRect(QRectF(at(0.5, 0.5), QSizeF(17 * unit, 17 * unit)), 4.5 * unit, 4.5 * unit);

    QPen ring(Qt::white, 1.9 * unit);
    painter.setPen(ring);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(at(8.4, 8.4), 4.4 * unit, 4.4 * unit);
    QPen handle(Qt::white, 2.1 * unit, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(handle);
    painter.drawLine(at(10.6, 10.6), at(14.2, 14.2));
    painter.restore();
}

QPixmap pixmap(int side, qreal devicePixelRatio)
{
    QPixmap result(QSize(side, side) * devicePixelRatio);
    result.setDevicePixelRatio(devicePixelRatio);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    paint(painter, QRectF(0, 0, side, side));
    return result;
}

} // namespace qorvel::QorvelLogo
