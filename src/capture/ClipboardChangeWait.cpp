#include "capture/ClipboardChangeWait.h"

#include "platform/Pasteboard.h"

#include <QObject>

namespace qorvel {

QCoro::Task<bool> waitForClipboardEvent(Pasteboard &pasteboard, Sleeper &sleeper, double seconds, CancelToken token)
{
    if (token.isCancelled())
        co_return false;
    const CancelToken wake;
    // Connections end with this frame.
    QObject context;
    QObject::connect(&pasteboard, &Pasteboard::changed, &context, [wake] { wake.cancel(); });
    QObject::connect(&pasteboard, &Pasteboard::dataRequested, &context, [wake] { wake.cancel(); });
    token.onCancel(&context, [wake] { wake.cancel(); });
    co_await sleeper.sleepUnlessCancelled(seconds, wake);
    co_return !token.isCancelled();
}

} // namespace qorvel
