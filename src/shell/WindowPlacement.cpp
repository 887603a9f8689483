#include "shell/WindowPlacement.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace qorvel::WindowPlacement {

QScreen *qorvelTargetScreen()
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    const QPoint pointer = QCursor::pos();
    for (QScreen *screen : screens) {
        if (screen->geometry().contains(pointer))
            return screen;
    }
    if (QScreen *primary = QGuiApplication::primaryScreen())
        return primary;
    return screens.isEmpty() ? nullptr : screens.first();
}

QPointF centredOrigin(const QRectF &visibleFrame, const QSizeF &size)
{
    return QPointF(visibleFrame.center().x() - size.width() / 2, visibleFrame.center().y() - size.height() / 2);
}

void qorvelCenterOnVisibleScreen(QWidget &window)
{
    QScreen *screen = qorvelTargetScreen();
    if (!screen)
        return;
    const QSize size = window.frameGeometry().size();
    window.move(centredOrigin(QRectF(screen->availableGeometry()), QSizeF(size)).toPoint());
}

} // namespace qorvel::WindowPlacement
