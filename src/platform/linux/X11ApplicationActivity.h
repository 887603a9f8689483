#pragma once

#include "platform/ApplicationActivity.h"

#include <memory>

namespace qorvel {

class Workspace;

// Activation: PropertyNotify of `_NET_ACTIVE_WINDOW` on the root window, read on an Xlib connection
// of its own; only a change of the owning application counts, as switching windows of one
// application is no activation. Sleep: logind's PrepareForSleep(true) on the system bus; without a
// system bus (containers, minimal sessions) no sleep notice ever arrives.
class X11ApplicationActivity final : public ApplicationActivity {
    Q_OBJECT
public:
    explicit X11ApplicationActivity(Workspace &workspace, QObject *parent = nullptr);
    ~X11ApplicationActivity() override;

    bool start() override;

private Q_SLOTS:
    void prepareForSleep(bool start);

private:
    void drain();

    struct State;
    std::unique_ptr<State> d;
};

} // namespace qorvel
