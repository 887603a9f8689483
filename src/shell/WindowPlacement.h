#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

class QScreen;
class QWidget;

namespace qorvel {

// Where the application's windows open.
namespace WindowPlacement {

// The screen under the pointer, else the primary screen, else the first screen; none without screens.
QScreen *qorvelTargetScreen();

// The origin that puts a window of `size` in the middle of `visibleFrame` (no clamping).
QPointF centredOrigin(const QRectF &visibleFrame, const QSizeF &size);

// Moves `window`, its size unchanged, to the middle of the visible frame of the screen under the
// pointer; without any screen it stays where the platform put it.
void qorvelCenterOnVisibleScreen(QWidget &window);

} // namespace WindowPlacement

} // namespace qorvel
