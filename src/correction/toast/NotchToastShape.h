#pragma once

#include <QPainterPath>
#include <QRectF>

namespace qorvel {

// The toast's outline. Attached to a camera housing, the top edge spans the full width and the body
// below is inset by the ears, whose curves flare out into that edge; otherwise a rounded rectangle.
struct NotchToastShape {
    double topEarRadius = 20;
    double bottomCornerRadius = 24;
    bool attachesToNotch = false;

    QPainterPath path(const QRectF &rect) const;
};

} // namespace qorvel
