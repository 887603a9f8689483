#include "correction/toast/CorrectionToastStatus.h"

#include "correction/toast/CorrectionBouncingDots.h"
#include "correction/toast/CorrectionToastStyle.h"
#include "correction/toast/CorrectionToastTextLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace qorvel {

namespace {
QString withMode(const QString &word, const std::optional<CorrectionWritingMode> &mode)
{
    if (!mode)
        return word;
    return word + QStringLiteral(" \u00B7 ") + mode->title();
}

QString spoken(const QString &sentence, const std::optional<CorrectionWritingMode> &mode)
{
    // "Correction in progress", or "Proofread correction in progress".
    if (!mode)
        return QStringLiteral("Correction ") + sentence;
    return mode->title() + QStringLiteral(" correction ") + sentence;
}

// The filled symbols beside "Corrected" and "Error", drawn for the black ground.
class StatusSymbol final : public QWidget {
public:
    StatusSymbol(CorrectionToastStatusPresentation::Symbol symbol, QWidget *parent) : QWidget(parent), m_symbol(symbol)
    {
        setObjectName(symbol == CorrectionToastStatusPresentation::Symbol::checkmark ? QStringLiteral("symbolCheckmark")
                                                                                    : QStringLiteral("symbolWarning"));
        setFixedSize(13, 13);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(0.5, 0.5, 12, 12);
        QPen cutout(CorrectionToastStyle::background(), 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        if (m_symbol == CorrectionToastStatusPresentation::Symbol::checkmark) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(CorrectionToastStyle::successSymbol());
            painter.drawEllipse(box);
            painter.setPen(cutout);
            painter.setBrush(Qt::NoBrush);
            QPainterPath check;
            check.moveTo(3.8, 6.8);
            check.lineTo(5.7, 8.7);
            check.lineTo(9.3, 4.6);
            painter.drawPath(check);
        } else {
            QPainterPath triangle;
            triangle.moveTo(6.5, 1);
            triangle.lineTo(12.5, 12);
            triangle.lineTo(0.5, 12);
            triangle.closeSubpath();
            painter.setPen(QPen(CorrectionToastStyle::errorSymbol(), 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(CorrectionToastStyle::errorSymbol());
            painter.drawPath(triangle);
            painter.setPen(cutout);
            painter.drawLine(QPointF(6.5, 4.8), QPointF(6.5, 8));
            painter.setPen(Qt::NoPen);
            painter.setBrush(CorrectionToastStyle::background());
            painter.drawEllipse(QPointF(6.5, 10.1), 0.95, 0.95);
        }
    }

private:
    CorrectionToastStatusPresentation::Symbol m_symbol;
};

// One element for screen readers: the label as name, the notice or message as value, no children.
class StatusAccessible final : public QAccessibleWidget {
public:
    explicit StatusAccessible(CorrectionToastStatus *status) : QAccessibleWidget(status, QAccessible::StaticText) {}

    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text kind) const override
    {
        // The accessibility bus carries no text value, so its readers get the message as the
        // description too.
        if (kind == QAccessible::Value || kind == QAccessible::Description)
            return static_cast<CorrectionToastStatus *>(widget())->accessibilityValue();
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface *statusAccessibleFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String(CorrectionToastStatus::staticMetaObject.className()) && object
        && object->isWidgetType())
        return new StatusAccessible(static_cast<CorrectionToastStatus *>(object));
    return nullptr;
}

QLabel *titleLabel(const CorrectionToastStatusPresentation &presentation, QWidget *parent)
{
    auto *label = new QLabel(presentation.title, parent);
    label->setObjectName(QStringLiteral("statusTitle"));
    label->setTextFormat(Qt::PlainText);
    label->setFont(CorrectionToastStyle::font(CorrectionToastStyle::statusPoints, QFont::DemiBold));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, CorrectionToastStyle::white(presentation.titleOpacity));
    label->setPalette(palette);
    return label;
}
} // namespace

CorrectionToastStatusPresentation CorrectionToastStatusPresentation::make(const CorrectionToastStatusKind &status)
{
    using Case = CorrectionToastStatusKind::Case;
    CorrectionToastStatusPresentation presentation;
    switch (status.kind()) {
    case Case::processing:
        presentation.title = withMode(QStringLiteral("Correcting"), status.writingMode());
        presentation.showsActivity = true;
        presentation.accessibilityLabel = spoken(QStringLiteral("in progress"), status.writingMode());
        break;
    case Case::success:
        presentation.title = withMode(QStringLiteral("Corrected"), status.writingMode());
        presentation.symbol = Symbol::checkmark;
        presentation.accessibilityLabel = spoken(QStringLiteral("completed"), status.writingMode());
        if (status.routingNotice()) {
            // Shown whole: a notice may say what of the user's clipboard was lost.
            presentation.detail = status.routingNotice();
            presentation.detailPoints = CorrectionToastStyle::noticePoints;
            presentation.detailOpacity = 0.7;
            presentation.detailMargin = CorrectionToastStyle::noticeMargin;
            presentation.accessibilityValue = *status.routingNotice();
        }
        break;
    case Case::error:
        presentation.title = QStringLiteral("Error");
        presentation.symbol = Symbol::warning;
        presentation.titleOpacity = 0.95;
        presentation.detail = status.message();
        presentation.detailPoints = 11.5;
        presentation.detailOpacity = 0.72;
        presentation.detailMaximumLines = 3;
        presentation.detailMargin = 18;
        presentation.accessibilityLabel = QStringLiteral("Correction failed");
        presentation.accessibilityValue = status.message();
        break;
    }
    return presentation;
}

double CorrectionToastStatus::noticeExtraHeight(const std::optional<QString> &notice, double width)
{
    if (!notice)
        return 0;
    const QFont font = CorrectionToastStyle::font(CorrectionToastStyle::noticePoints, QFont::Medium);
    const qsizetype lines
        = CorrectionToastTextLabel::wrappedLines(*notice, font, width - 2 * CorrectionToastStyle::noticeMargin, 0).size();
    return std::ceil(std::max<qsizetype>(0, lines - 1) * QFontMetricsF(font).lineSpacing());
}

CorrectionToastStatus::CorrectionToastStatus(const CorrectionToastStatusKind &status, bool reduceMotion,
                                             QWidget *parent)
    : QWidget(parent), m_status(status), m_presentation(CorrectionToastStatusPresentation::make(status))
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(statusAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);

    setObjectName(QStringLiteral("correctionToastStatus"));
    setAccessibleName(m_presentation.accessibilityLabel);
    setAttribute(Qt::WA_TranslucentBackground);

    using Case = CorrectionToastStatusKind::Case;
    if (status.kind() == Case::processing) {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->addStretch(1);
        row->addWidget(titleLabel(m_presentation, this), 0, Qt::AlignVCenter);
        row->addWidget(new CorrectionBouncingDots(reduceMotion, this), 0, Qt::AlignVCenter);
        row->addStretch(1);
        return;
    }

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(m_presentation.detailMargin, 0, m_presentation.detailMargin, 0);
    column->setSpacing(status.kind() == Case::error ? 4 : 3);

    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    row->addStretch(1);
    row->addWidget(new StatusSymbol(m_presentation.symbol, this), 0, Qt::AlignVCenter);
    row->addWidget(titleLabel(m_presentation, this), 0, Qt::AlignVCenter);
    row->addStretch(1);
    column->addLayout(row);

    if (m_presentation.detail) {
        auto *detail = new CorrectionToastTextLabel(*m_presentation.detail,
                                                    CorrectionToastStyle::font(m_presentation.detailPoints, QFont::Medium),
                                                    CorrectionToastStyle::white(m_presentation.detailOpacity),
                                                    m_presentation.detailMaximumLines, Qt::AlignHCenter, this);
        detail->setObjectName(QStringLiteral("statusDetail"));
        column->addWidget(detail);
    }
}

} // namespace qorvel
