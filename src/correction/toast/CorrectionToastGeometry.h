#pragma once

#include "correction/preview/CorrectionPreviewSegment.h"
#include "correction/toast/CompactCorrectionPresentation.h"
#include "correction/toast/CorrectionToastStatusKind.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace qorvel {

// One screen as the toast sees it, in global logical pixels (y grows downward). A camera housing
// is described by a top safe-area inset and the two areas beside it; Linux screens report none.
struct ToastScreen {
    QRectF frame;
    QRectF visibleFrame; // without panels and docks
    double safeAreaTopInset = 0;
    std::optional<QRectF> auxiliaryTopLeftArea;
    std::optional<QRectF> auxiliaryTopRightArea;
};

// Size and padding of one toast.
struct CorrectionToastLayout {
    bool attachesToNotch = false;
    double width = 0;
    double height = 0;
    double topPadding = 0;

    bool operator==(const CorrectionToastLayout &) const = default;
};

// Where a toast goes and how large it is.
class CorrectionToastGeometry {
public:
    CorrectionToastGeometry() = delete;

    // The geometry used when there is no screen at all.
    static ToastScreen fallbackScreen();

    // The first screen that holds the pointer, else the main screen, else none.
    static std::optional<ToastScreen> targetScreen(const QList<ToastScreen> &screens, QPointF pointer,
                                                   const std::optional<ToastScreen> &mainScreen);

    static std::optional<QRectF> notchRect(const std::optional<ToastScreen> &screen);
    static double topPadding(const std::optional<ToastScreen> &screen);

    static CorrectionToastLayout compactToastLayout(const std::optional<ToastScreen> &screen,
                                                    const CorrectionToastStatusKind &status,
                                                    CompactToastPlacement placement);
    // Measures the preview as it is drawn: `segments` when given (their texts joined make
    // `previewText`), else the plain text; and the notice, wrapped. Needs a GUI application.
    static CorrectionToastLayout toastLayout(const std::optional<ToastScreen> &screen, const QString &previewText,
                                             const std::optional<QString> &routingNotice,
                                             const QList<CorrectionPreviewSegment> &segments = {});

    // Top centre: on the housing when there is one, else just below the top panel.
    static QRectF notchPlacement(QSizeF size, const std::optional<ToastScreen> &screen);
    // Bottom centre of the visible area, 24 above its bottom edge.
    static QRectF miniPlacement(QSizeF size, const std::optional<ToastScreen> &screen);

    // The corrected text as the preview shows it: trimmed, and cut after 1200 characters.
    static QString previewText(const QString &text);
    static constexpr int previewCharacterLimit = 1200;
};

} // namespace qorvel
