#pragma once

#include <QFont>
#include <QStringList>
#include <QWidget>

namespace qorvel {

// A wrapped plain-text label that shows at most `maximumLines` lines (0: as many as it takes), the
// last one ending in an ellipsis when the text goes on.
class CorrectionToastTextLabel : public QWidget {
    Q_OBJECT
public:
    CorrectionToastTextLabel(QString text, QFont font, QColor colour, int maximumLines, Qt::Alignment alignment,
                             QWidget *parent = nullptr);

    QString text() const { return m_text; }
    // The lines shown at `width`.
    QStringList visibleLines(double width) const { return wrappedLines(m_text, m_font, width, m_maximumLines); }

    static QStringList wrappedLines(const QString &text, const QFont &font, double width, int maximumLines);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QFont m_font;
    QColor m_colour;
    int m_maximumLines;
    Qt::Alignment m_alignment;
};

} // namespace qorvel
