#pragma once

class QWidget;

namespace qorvel {

// Turns a top-level widget into a floating panel that never takes the keyboard from the application
// the user works in: frameless, above other windows, shown without activation, with a transparent
// background for its own rounded surface. `acceptsMouse` false lets clicks pass through it.
void makeNonActivatingPanel(QWidget *panel, bool acceptsMouse = true);

} // namespace qorvel
