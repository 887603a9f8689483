#include "ui/NonActivatingPanel.h"

#include <QWidget>

namespace qorvel {

void makeNonActivatingPanel(QWidget *panel, bool acceptsMouse)
{
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
        | Qt::WindowDoesNotAcceptFocus;
    if (!acceptsMouse)
        flags |= Qt::WindowTransparentForInput;
    panel->setWindowFlags(flags);
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    panel->setAttribute(Qt::WA_TranslucentBackground);
    panel->setAttribute(Qt::WA_NoSystemBackground);
    panel->setFocusPolicy(Qt::NoFocus);
}

} // namespace qorvel
