#include "shell/EarlySplashLayout.h"

#include <QLayout>
#include <QWidget>

#include <algorithm>

namespace qorvel::EarlySplashLayout {

QRectF frame(const QRectF &visibleFrame)
{
    const QRectF area = visibleFrame.adjusted(screenInset, screenInset, -screenInset, -screenInset);
    const double width = std::min(contentSize.width(), std::max(area.width(), 1.0));
    const double height = std::min(contentSize.height(), std::max(area.height(), 1.0));
    const QPointF centre = area.center();
    return QRectF(centre.x() - width / 2, centre.y() - height / 2, width, height);
}

void apply(QWidget &window, const std::optional<QRectF> &visibleFrame)
{
    if (QLayout *layout = window.layout())
        layout->activate();
    if (!visibleFrame) {
        window.resize(contentSize.toSize());
        return;
    }
    // Qt places windows on whole logical pixels.
    window.setGeometry(frame(*visibleFrame).toRect());
}

} // namespace qorvel::EarlySplashLayout
