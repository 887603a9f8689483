#pragma once

#include "platform/RunningApplication.h"

#include <QObject>

#include <optional>

namespace qorvel {

// Moments at which a half-finished key gesture must be forgotten: another application came to the
// front, or the computer is about to sleep. Main thread.
class ApplicationActivity : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ApplicationActivity() override = default;

    // Starts watching; harmless when already watching. False when nothing can be watched (no
    // display); the sleep notice may still arrive.
    virtual bool start() = 0;

    static ApplicationActivity &system();

Q_SIGNALS:
    // Another application owns the active window now; none when it belongs to no local process.
    void applicationActivated(const std::optional<qorvel::RunningApplication> &application);
    // The session is about to suspend.
    void willSleep();
};

} // namespace qorvel
