#pragma once

#include <QPixmap>
#include <QRectF>

class QPainter;

namespace qorvel {

// The application's logo ("QorvelLogo"), drawn in code so it is sharp at every size and scale.
namespace QorvelLogo {

void paint(QPainter &painter, const QRectF &rect);
// A square pixmap of `side` logical pixels for a screen of the given pixel ratio.
QPixmap pixmap(int side, qreal devicePixelRatio);

} // namespace QorvelLogo

} // namespace qorvel
