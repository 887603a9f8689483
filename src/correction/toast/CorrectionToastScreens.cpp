#include "correction/toast/CorrectionToastScreens.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace qorvel {

namespace {
ToastScreen toastScreen(const QScreen &screen)
{
    // X11 screens have no camera housing, hence no top inset.
    ToastScreen result;
    result.frame = QRectF(screen.geometry());
    result.visibleFrame = QRectF(screen.availableGeometry());
    return result;
}

class QtToastScreens final : public CorrectionToastScreens {
public:
    QList<ToastScreen> screens() const override
    {
        QList<ToastScreen> result;
        for (const QScreen *screen : QGuiApplication::screens())
            result.append(toastScreen(*screen));
        return result;
    }

    std::optional<ToastScreen> mainScreen() const override
    {
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            return toastScreen(*screen);
        return std::nullopt;
    }

    QPointF pointerLocation() const override { return QPointF(QCursor::pos()); }
};
} // namespace

std::unique_ptr<CorrectionToastScreens> makeQtToastScreens()
{
    return std::make_unique<QtToastScreens>();
}
} // namespace qorvel
