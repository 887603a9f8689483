#pragma once

#include <QRect>
#include <QSize>

#include <optional>

class QWidget;

namespace qorvel {

// Size and place of the onboarding window: 780 x 620, fitted into the screen's free area.
namespace OnboardingWindowLayout {

inline constexpr QSize contentSize{780, 620};
inline constexpr int screenInset = 12;
inline constexpr QSize largestMinimumSize{640, 480};

struct Geometry {
    QRect frame;
    QSize minimumSize;
    bool operator==(const Geometry &) const = default;
};

// With a visible frame: the window inside it, inset by 12 on every side, never above 780 x 620 nor
// below 1 x 1, centred there. Without one: 780 x 620 at the origin. The minimum size is the frame's
// size, at most 640 x 480.
Geometry geometry(const std::optional<QRect> &visibleFrame);

void apply(QWidget *window, const std::optional<QRect> &visibleFrame);

} // namespace OnboardingWindowLayout

} // namespace qorvel
