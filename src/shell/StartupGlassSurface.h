#pragma once

#include <QPalette>
#include <QRectF>

class QPainter;

namespace qorvel {

// The rounded surface the splash sits on (corner radius 24).
namespace StartupGlassSurface {

inline constexpr double cornerRadius = 24;

void paint(QPainter &painter, const QRectF &rect, const QPalette &palette);

} // namespace StartupGlassSurface

} // namespace qorvel
