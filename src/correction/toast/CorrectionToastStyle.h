#pragma once

#include <QColor>
#include <QFont>

namespace qorvel {

// The toast's own type scale and palette: white type on black. Kept here rather than in the shared
// widget kit, which sits above the correction engine.
struct CorrectionToastStyle {
    // The system font at `points` logical pixels (rounded to whole pixels) and `weight`.
    static QFont font(double points, QFont::Weight weight);

    static QColor white(double opacity) { return QColor::fromRgbF(1, 1, 1, float(opacity)); }
    static QColor background() { return Qt::black; }
    static QColor successSymbol() { return QColor::fromRgbF(0.25f, 0.95f, 0.55f); }
    // The desktop's alert red.
    static QColor errorSymbol() { return QColor(255, 59, 48); }
    static QColor changedText() { return QColor::fromRgbF(0.35f, 0.98f, 0.65f); }
    // A green wash behind changed words.
    static QColor changedBackground() { return QColor(52, 199, 89, qRound(0.22 * 255)); }

    static constexpr double statusPoints = 12.5;
    // A success's notice, under "Corrected": wrapped within this margin on either side.
    static constexpr double noticePoints = 9.5;
    static constexpr int noticeMargin = 24;
    static constexpr double previewPoints = 14.5;
    static constexpr double previewLineSpacing = 4;
};

} // namespace qorvel
