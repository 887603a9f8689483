#include "ui/QorvelSymbol.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace qorvel::QorvelSymbols {

QString symbolGlyph(const QString &symbolName)
{
    static const QHash<QString, QString> glyphs{
        {QStringLiteral("textformat"), QStringLiteral("Aa")},
        {QStringLiteral("lock.shield"), QStringLiteral("\u2602")},
        {QStringLiteral("person.crop.circle"), QStringLiteral("\u263A")},
        {QStringLiteral("keyboard"), QStringLiteral("\u2328")},
        {QStringLiteral("text.cursor"), QStringLiteral("I")},
        {QStringLiteral("hand.raised"), QStringLiteral("\u261D")},
        {QStringLiteral("checkmark.seal.fill"), QStringLiteral("\u2714")},
        {QStringLiteral("checkmark.seal"), QStringLiteral("\u2714")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("\u2714")},
        {QStringLiteral("checkmark.shield"), QStringLiteral("\u2714")},
        {QStringLiteral("checkmark"), QStringLiteral("\u2713")},
        {QStringLiteral("lock"), QStringLiteral("\u26A0")},
        {QStringLiteral("eye.slash"), QStringLiteral("\u25CE")},
        {QStringLiteral("arrow.right"), QStringLiteral("\u2192")},
        {QStringLiteral("hand.tap"), QStringLiteral("\u261D")},
        {QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("\u27F3")},
        {QStringLiteral("clock"), QStringLiteral("\u25F7")},
        {QStringLiteral("arrow.uturn.backward.circle.fill"), QStringLiteral("\u21A9")},
        {QStringLiteral("exclamationmark.shield.fill"), QStringLiteral("!")},
    };
    return glyphs.value(symbolName);
}

QPixmap pixmap(QorvelSymbol symbol, const QColor &color, int side, qreal devicePixelRatio)
{
    QPixmap result(QSize(side, side) * devicePixelRatio);
    result.setDevicePixelRatio(devicePixelRatio);
    result.fill(Qt::transparent);

    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = side;
    const bool outlined = symbol == QorvelSymbol::checkmarkCircle || symbol == QorvelSymbol::exclamationmarkCircle
                          || symbol == QorvelSymbol::infoCircle;
    const qreal stroke = std::max<qreal>(1.5, s * 0.11);
    const QColor markColor = outlined ? color : QColor(Qt::white);
    if (outlined) {
        painter.setPen(QPen(color, std::max<qreal>(1.0, s * 0.08)));
        painter.setBrush(Qt::NoBrush);
        const qreal inset = 0.5 + s * 0.04;
        painter.drawEllipse(QRectF(inset, inset, s - 2 * inset, s - 2 * inset));
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QRectF(0.5, 0.5, s - 1, s - 1));
    }

    QPen mark(markColor, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(mark);
    painter.setBrush(Qt::NoBrush);
    switch (symbol) {
    case QorvelSymbol::checkmarkCircle:
    case QorvelSymbol::checkmarkCircleFill: {
        QPainterPath path;
        path.moveTo(s * 0.29, s * 0.52);
        path.lineTo(s * 0.44, s * 0.66);
        path.lineTo(s * 0.71, s * 0.36);
        painter.drawPath(path);
        break;
    }
    case QorvelSymbol::exclamationmarkCircle:
    case QorvelSymbol::exclamationmarkCircleFill:
        painter.drawLine(QPointF(s * 0.5, s * 0.27), QPointF(s * 0.5, s * 0.56));
        painter.setPen(Qt::NoPen);
        painter.setBrush(markColor);
        painter.drawEllipse(QPointF(s * 0.5, s * 0.73), s * 0.065, s * 0.065);
        break;
    case QorvelSymbol::infoCircle:
        painter.drawLine(QPointF(s * 0.5, s * 0.46), QPointF(s * 0.5, s * 0.73));
        painter.setPen(Qt::NoPen);
        painter.setBrush(markColor);
        painter.drawEllipse(QPointF(s * 0.5, s * 0.29), s * 0.065, s * 0.065);
        break;
    case QorvelSymbol::xmarkCircleFill:
        painter.drawLine(QPointF(s * 0.34, s * 0.34), QPointF(s * 0.66, s * 0.66));
        painter.drawLine(QPointF(s * 0.66, s * 0.34), QPointF(s * 0.34, s * 0.66));
        break;
    }
    return result;
}

QPixmap glyph(const QString &text, const QFont &font, const QColor &color, qreal devicePixelRatio)
{
    const QFontMetricsF metrics(font);
    const QSizeF size(std::max<qreal>(1, metrics.horizontalAdvance(text)), std::max<qreal>(1, metrics.height()));
    QPixmap result((size * devicePixelRatio).toSize());
    result.setDevicePixelRatio(devicePixelRatio);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRectF(QPointF(), size), Qt::AlignCenter, text);
    return result;
}

} // namespace qorvel::QorvelSymbols
