#pragma once

#include "correction/toast/CorrectionToastGeometry.h"

#include <QList>
#include <QPointF>

#include <memory>
#include <optional>

namespace qorvel {

// The screens and the pointer, as the toast needs them to pick its screen.
class CorrectionToastScreens {
public:
    virtual ~CorrectionToastScreens() = default;
    // In the desktop's order.
    virtual QList<ToastScreen> screens() const = 0;
    virtual std::optional<ToastScreen> mainScreen() const = 0;
    virtual QPointF pointerLocation() const = 0;

    // Qt's screens and cursor.
    static CorrectionToastScreens &system();
};

// Qt's screens and cursor, for the composition root's system().
std::unique_ptr<CorrectionToastScreens> makeQtToastScreens();

} // namespace qorvel
