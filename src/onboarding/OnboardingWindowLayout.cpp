#include "onboarding/OnboardingWindowLayout.h"

#include <QWidget>

#include <algorithm>

namespace qorvel::OnboardingWindowLayout {

Geometry geometry(const std::optional<QRect> &visibleFrame)
{
    QRect frame(QPoint(0, 0), contentSize);
    if (visibleFrame) {
        const QRect area = visibleFrame->adjusted(screenInset, screenInset, -screenInset, -screenInset);
        const int width = std::max(1, std::min(frame.width(), area.width()));
        const int height = std::max(1, std::min(frame.height(), area.height()));
        const QPoint centre(area.x() + area.width() / 2, area.y() + area.height() / 2);
        frame = QRect(centre.x() - width / 2, centre.y() - height / 2, width, height);
    }
    return {frame, frame.size().boundedTo(largestMinimumSize)};
}

void apply(QWidget *window, const std::optional<QRect> &visibleFrame)
{
    const Geometry g = geometry(visibleFrame);
    window->setMinimumSize(g.minimumSize);
    window->setGeometry(g.frame);
}

} // namespace qorvel::OnboardingWindowLayout
