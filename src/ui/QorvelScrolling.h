#pragma once

class QWidget;

namespace qorvel {

// Scrolls the scroll area around `widget` until the widget is in view. Runs once pending layouts are
// done, since a widget shown a moment ago has no place yet; nothing happens outside a scroll area or
// once the widget is gone.
void revealInScrollArea(QWidget *widget);

} // namespace qorvel
