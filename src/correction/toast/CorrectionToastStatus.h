#pragma once

#include "correction/toast/CorrectionToastStatusKind.h"

#include <QWidget>

#include <optional>

namespace qorvel {

// What a status line shows for one status: its words, symbol, tones, and what a screen reader reads.
struct CorrectionToastStatusPresentation {
    enum class Symbol { none, checkmark, warning };

    QString title; // "Correcting", "Corrected" or "Error", with " · <mode>" where a mode is given
    Symbol symbol = Symbol::none;
    bool showsActivity = false; // the bouncing dots
    double titleOpacity = 0.92;
    std::optional<QString> detail; // the routing notice or the error message
    double detailPoints = 0;
    double detailOpacity = 0;
    int detailMaximumLines = 0; // 0: as many as it takes
    int detailMargin = 0;       // on either side
    QString accessibilityLabel;
    QString accessibilityValue;

    static CorrectionToastStatusPresentation make(const CorrectionToastStatusKind &status);
};

// The status line of a toast: one accessible element whose parts are not read separately.
class CorrectionToastStatus : public QWidget {
    Q_OBJECT
public:
    CorrectionToastStatus(const CorrectionToastStatusKind &status, bool reduceMotion, QWidget *parent = nullptr);

    const CorrectionToastStatusKind &status() const { return m_status; }
    // How much taller than its one line a success's notice is in a toast `width` wide: it wraps,
    // and is shown whole.
    static double noticeExtraHeight(const std::optional<QString> &notice, double width);
    QString accessibilityValue() const { return m_presentation.accessibilityValue; }

private:
    CorrectionToastStatusKind m_status;
    CorrectionToastStatusPresentation m_presentation;
};

} // namespace qorvel
