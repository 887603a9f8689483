#pragma once

#include "correction/toast/CorrectionToastStatusKind.h"
#include "correction/toast/NotchToastShape.h"

#include <QWidget>

namespace qorvel {

class CorrectionToastStatus;

// A compact toast: one status line on the black toast shape.
class CorrectionCompactToastView : public QWidget {
    Q_OBJECT
public:
    CorrectionCompactToastView(const CorrectionToastStatusKind &status, double width, double height, double topPadding,
                               bool attachesToNotch, bool centersContent, bool reduceMotion, QWidget *parent = nullptr);

    CorrectionToastStatus *statusLine() const { return m_status; }
    const NotchToastShape &shape() const { return m_shape; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    NotchToastShape m_shape;
    CorrectionToastStatus *m_status;
};

} // namespace qorvel
