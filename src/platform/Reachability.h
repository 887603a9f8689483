#pragma once

#include <QObject>

namespace qorvel {

// The network path monitor: reports whether the computer has a usable network path. Main thread.
class Reachability : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Reachability() override = default;

    // Starts reporting; harmless when already started. False when nothing can report (no backend):
    // no update then ever arrives.
    virtual bool start() = 0;

    // The computer's network.
    static Reachability &system();

Q_SIGNALS:
    // One report of the current path; `satisfied` when it can reach the network now.
    void pathUpdated(bool satisfied);
};

} // namespace qorvel
