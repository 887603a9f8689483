#include "correction/toast/CorrectionToastStyle.h"

#include <QGuiApplication>

#include <cmath>

namespace qorvel {

QFont CorrectionToastStyle::font(double points, QFont::Weight weight)
{
    QFont font = QGuiApplication::font();
    // Pixel sizes are whole numbers; half points round up, so 12.5 reads as 13.
    font.setPixelSize(int(std::floor(points + 0.5)));
    font.setWeight(weight);
    return font;
}

} // namespace qorvel
