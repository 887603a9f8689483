#pragma once

#include <QColor>
#include <QPalette>

namespace qorvel {

// The tone of a status colour; views map it to the palette.
enum class StatusTone { green, orange, red };

// The application's colours. Status tones follow the system's green, orange and red; surfaces and
// text take the desktop's palette so light and dark themes both read.
namespace QorvelPalette {

inline QColor green() { return QColor(0x34, 0xC7, 0x59); }
inline QColor orange() { return QColor(0xFF, 0x95, 0x00); }
inline QColor red() { return QColor(0xFF, 0x3B, 0x30); }
// The accent of the onboarding window, the purchase view and the popover's badges.
inline QColor blue() { return QColor(0x0A, 0x84, 0xFF); }
QColor color(StatusTone tone);

// A window surface, slightly see-through like the system's regular material.
inline QColor surface(const QPalette &palette)
{
    QColor color = palette.color(QPalette::Window);
    color.setAlphaF(0.97f);
    return color;
}

// The onboarding window's dark backdrop.
inline QColor onboardingBackdrop() { return QColor(28, 28, 32); }

// The hairline around floating surfaces: white at 18 %.
inline QColor surfaceStroke() { return QColor(255, 255, 255, 46); }

inline QColor primaryText(const QPalette &palette) { return palette.color(QPalette::WindowText); }

// `tone` (a status colour) as text over `background`: mixed towards black on a light ground, or towards
// white on a dark one, just enough to reach the 4.5:1 contrast small text needs. The system's orange
// on a light window reads at barely 2:1 otherwise.
QColor readableOn(const QColor &tone, const QColor &background);
// WCAG contrast ratio of two opaque colours, 1 to 21.
double contrast(const QColor &a, const QColor &b);

// Secondary text: the window text at 60 % over the surface.
inline QColor secondaryText(const QPalette &palette)
{
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.6f);
    return color;
}

} // namespace QorvelPalette

} // namespace qorvel
