#include "correction/toast/CorrectionToastTextLabel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace qorvel {

CorrectionToastTextLabel::CorrectionToastTextLabel(QString text, QFont font, QColor colour, int maximumLines,
                                                   Qt::Alignment alignment, QWidget *parent)
    : QWidget(parent), m_text(std::move(text)), m_font(std::move(font)), m_colour(colour),
      m_maximumLines(std::max(0, maximumLines)), m_alignment(alignment)
{
    setAccessibleName(m_text);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QStringList CorrectionToastTextLabel::wrappedLines(const QString &text, const QFont &font, double width,
                                                   int maximumLines)
{
    QStringList lines;
    if (text.isEmpty() || width <= 0)
        return lines;
    QString flat = text;
    flat.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(flat, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        QString part = flat.mid(line.textStart(), line.textLength());
        const bool more = line.textStart() + line.textLength() < flat.size();
        if (lines.size() + 1 == maximumLines && more) {
            // The rest of the text goes into the last line, cut with an ellipsis.
            const QString rest = flat.mid(line.textStart()).simplified();
            lines.append(QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        lines.append(part.remove(QChar::LineSeparator).trimmed());
    }
    layout.endLayout();
    return lines;
}

int CorrectionToastTextLabel::heightForWidth(int width) const
{
    const QFontMetricsF metrics(m_font);
    const qsizetype count = std::max<qsizetype>(1, visibleLines(width).size());
    return int(std::ceil(count * metrics.lineSpacing()));
}

QSize CorrectionToastTextLabel::sizeHint() const
{
    const QFontMetricsF metrics(m_font);
    const int width = int(std::ceil(metrics.horizontalAdvance(m_text))) + 1;
    return QSize(width, int(std::ceil(metrics.lineSpacing())));
}

QSize CorrectionToastTextLabel::minimumSizeHint() const
{
    return QSize(0, int(std::ceil(QFontMetricsF(m_font).lineSpacing())));
}

void CorrectionToastTextLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(m_font);
    painter.setPen(m_colour);
    const QFontMetricsF metrics(m_font);
    const QStringList lines = visibleLines(width());
    const double blockHeight = lines.size() * metrics.lineSpacing();
    double y = (m_alignment & Qt::AlignVCenter) ? (height() - blockHeight) / 2 : 0;
    for (const QString &line : lines) {
        const QRectF box(0, y, width(), metrics.lineSpacing());
        painter.drawText(box, int(m_alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter, line);
        y += metrics.lineSpacing();
    }
}

} // namespace qorvel
