#include "correction/toast/NotchToastShape.h"

#include <algorithm>

namespace qorvel {

QPainterPath NotchToastShape::path(const QRectF &rect) const
{
    const double w = rect.width();
    const double h = rect.height();
    QPainterPath path;
    if (!attachesToNotch) {
        const double radius = std::max(0.0, std::min({bottomCornerRadius, w / 2, h / 2}));
        path.addRoundedRect(rect, radius, radius);
        return path;
    }

    const double e = std::max(0.0, std::min(topEarRadius, w * 0.25));
    const double r = std::max(0.0, std::min({(w - 2 * e) * 0.5, bottomCornerRadius, h * 0.5}));
    path.moveTo(0, 0);
    path.cubicTo(0.45 * e, 0, e, 0.55 * e, e, e);
    path.lineTo(e, h - r);
    path.arcTo(QRectF(e, h - 2 * r, 2 * r, 2 * r), 180, 90);
    path.lineTo(w - e - r, h);
    path.arcTo(QRectF(w - e - 2 * r, h - 2 * r, 2 * r, 2 * r), 270, 90);
    path.lineTo(w - e, e);
    path.cubicTo(w - e, 0.55 * e, w - 0.45 * e, 0, w, 0);
    path.lineTo(0, 0);
    path.closeSubpath();
    return path.translated(rect.topLeft());
}

} // namespace qorvel
