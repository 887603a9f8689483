#include "shell/StartupGlassSurface.h"

#include "ui/QorvelPalette.h"

#include <QPainter>

namespace qorvel::StartupGlassSurface {

void paint(QPainter &painter, const QRectF &rect, const QPalette &palette)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Without a blur behind windows the surface is the window colour, barely see-through, with a
    // hairline so it stands apart from a background of the same colour.
    painter.setPen(QPen(QorvelPalette::surfaceStroke(), 1));
    painter.setBrush(QorvelPalette::surface(palette));
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    painter.restore();
}

} // namespace qorvel::StartupGlassSurface
