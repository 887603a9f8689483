#include "ui/QorvelPalette.h"

#include <cmath>

namespace qorvel::QorvelPalette {

namespace {

double luminance(const QColor &color)
{
    const auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

QColor mix(const QColor &from, const QColor &to, double amount)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * amount),
                            float(from.greenF() + (to.greenF() - from.greenF()) * amount),
                            float(from.blueF() + (to.blueF() - from.blueF()) * amount));
}

} // namespace

QColor color(StatusTone tone)
{
    switch (tone) {
    case StatusTone::green: return green();
    case StatusTone::orange: return orange();
    case StatusTone::red: return red();
    }
    return orange();
}

double contrast(const QColor &a, const QColor &b)
{
    const double first = luminance(a);
    const double second = luminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

QColor readableOn(const QColor &tone, const QColor &background)
{
    constexpr double wanted = 4.5;
    if (contrast(tone, background) >= wanted)
        return tone;
    const QColor extreme = luminance(background) > 0.18 ? QColor(Qt::black) : QColor(Qt::white);
    // The least mixing that reaches the contrast keeps the tone recognisable.
    double low = 0, high = 1;
    for (int step = 0; step < 12; ++step) {
        const double middle = (low + high) / 2;
        (contrast(mix(tone, extreme, middle), background) >= wanted ? high : low) = middle;
    }
    return mix(tone, extreme, high);
}

} // namespace qorvel::QorvelPalette
