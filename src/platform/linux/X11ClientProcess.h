#pragma once

#include <xcb/xcb.h>

#include <QtGlobal>

#include <optional>

namespace qorvel {

// The process of an X client running on this machine, as the X server knows it (X-Resource): for
// telling a program still at work on an answer from one that stopped.
namespace X11ClientProcess {

// The process of the program that owns `window`; absent for a client of another machine, or when
// the server cannot tell.
std::optional<qint64> of(xcb_connection_t *c, xcb_window_t window);

} // namespace X11ClientProcess

// Whether a process is at work, from the processor time it used between two looks.
class ProcessWork {
public:
    enum class State {
        gone,    // it ended
        working, // it used the processor since the last look, or is running or waiting on a disk now
        idle,    // stopped, or asleep without using the processor since the last look
    };
    explicit ProcessWork(qint64 processIdentifier);
    State look();

private:
    qint64 m_process;
    std::optional<quint64> m_ticks;
};

} // namespace qorvel
