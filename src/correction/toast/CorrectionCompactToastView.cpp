#include "correction/toast/CorrectionCompactToastView.h"

#include "correction/toast/CorrectionToastStatus.h"
#include "correction/toast/CorrectionToastStyle.h"

#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace qorvel {

CorrectionCompactToastView::CorrectionCompactToastView(const CorrectionToastStatusKind &status, double width,
                                                       double height, double topPadding, bool attachesToNotch,
                                                       bool centersContent, bool reduceMotion, QWidget *parent)
    : QWidget(parent), m_shape{20, 24, attachesToNotch}
{
    setObjectName(QStringLiteral("correctionCompactToast"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(int(std::ceil(width)), int(std::ceil(height)));

    m_status = new CorrectionToastStatus(status, reduceMotion, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, centersContent ? 0 : int(std::round(topPadding)), 0, 0);
    layout->setSpacing(0);
    if (centersContent)
        layout->addStretch(1);
    layout->addWidget(m_status);
    layout->addStretch(1);
}

void CorrectionCompactToastView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(m_shape.path(QRectF(rect())), CorrectionToastStyle::background());
}

} // namespace qorvel
