#pragma once

#include <QRectF>
#include <QSizeF>

#include <optional>

class QWidget;

namespace qorvel {

namespace EarlySplashLayout {

inline constexpr QSizeF contentSize{340, 220};
// Distance kept from the edges of the screen's visible frame.
inline constexpr double screenInset = 12;

// The splash's frame inside a visible frame: 340 x 220, shrunk to the inset area when that is
// smaller (never below 1 x 1), centred in the area.
QRectF frame(const QRectF &visibleFrame);

// Places the splash window; without a visible frame it keeps its full size and is centred by the
// platform.
void apply(QWidget &window, const std::optional<QRectF> &visibleFrame);

} // namespace EarlySplashLayout

} // namespace qorvel
