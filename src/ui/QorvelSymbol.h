#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>

namespace qorvel {

// The few system symbols the windows show, drawn in code.
enum class QorvelSymbol {
    checkmarkCircleFill,
    exclamationmarkCircleFill,
    xmarkCircleFill,
    // Outlined: ring and mark in the colour.
    checkmarkCircle,
    exclamationmarkCircle,
    infoCircle,
};

namespace QorvelSymbols {

// A filled circle of `color` with the white mark (or, outlined, ring and mark in `color`), `side`
// logical pixels square.
QPixmap pixmap(QorvelSymbol symbol, const QColor &color, int side, qreal devicePixelRatio);

// The text glyph standing in for a system symbol name, in characters the desktop's standard faces
// (DejaVu) carry; empty for a name the map does not know.
QString symbolGlyph(const QString &symbolName);

// A text glyph ("↻", "⚙") drawn as a picture in `font` and `color`. Shown as a label's pixmap or a
// button's icon it decorates without being read: assistive technology reads text, never pictures.
QPixmap glyph(const QString &text, const QFont &font, const QColor &color, qreal devicePixelRatio);

} // namespace QorvelSymbols

} // namespace qorvel
