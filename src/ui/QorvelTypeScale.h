#pragma once

#include <QFont>

namespace qorvel {

// The application's type sizes in points (one point = one logical pixel), on the system face.
namespace QorvelTypeScale {

inline constexpr int onboardingTitle = 28;
inline constexpr int splashTitle = 24;
inline constexpr int windowTitle = 22;
inline constexpr int popoverTitle = 16;
inline constexpr int body = 13;
inline constexpr int detail = 12;
inline constexpr int footnote = 11;
inline constexpr int caption = 10;

inline QFont font(int pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont result;
    result.setPixelSize(pixelSize);
    result.setWeight(weight);
    return result;
}

} // namespace QorvelTypeScale

} // namespace qorvel
