#pragma once

#include "platform/linux/X11ClientProcess.h"
#include "platform/linux/X11ClipboardSelection.h"
#include "platform/linux/X11ClipboardSelectionOwner.h"
#include "platform/linux/XcbReply.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QString>

#include <xcb/xcb.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace qorvel {

xcb_connection_t *openSelectionConnection(int *screenNumber);
// An invisible window of our own, told of changes to its properties.
xcb_window_t createSelectionWindow(xcb_connection_t *c, int screenNumber);

// Atom names and values asked of the server once per connection.
struct X11Atoms {
    xcb_connection_t *c = nullptr;
    QHash<QByteArray, xcb_atom_t> known;

    xcb_atom_t atom(const QByteArray &name);
    // Learns the names of several atoms in one round trip.
    void learnNames(const xcb_atom_t *values, qsizetype count);
    QByteArray name(xcb_atom_t value);
};

// The reading side: a connection and a thread of its own, so that an owner that takes minutes to
// answer holds nobody up. Readings run one after another, in the order asked.
struct X11ClipboardSelection::Reader {
    xcb_connection_t *c = nullptr;
    int screenNumber = 0;
    xcb_window_t window = XCB_WINDOW_NONE;
    xcb_atom_t selection = XCB_ATOM_NONE;
    X11Atoms atoms;
    // Shared with the owning side: the server time of the owner's latest answer to us, when the
    // selection was known to be its own (0: none).
    std::atomic<xcb_timestamp_t> *answerTime = nullptr;

    std::thread thread;
    std::mutex mutex;
    std::condition_variable jobsWaiting;
    std::deque<std::function<void()>> jobs;
    std::atomic<bool> stopping = false;
    // Written to end a wait when the reader is to stop.
    int wake[2] = {-1, -1};

    void start();
    void stop();
    void post(std::function<void()> job);
    void run();

    xcb_atom_t atom(const QByteArray &name) { return atoms.atom(name); }
    // Waits for an event that `wanted` accepts until `deadline`; others are dropped. `stillWorthIt`,
    // when given, is asked now and then while nothing comes whether to go on.
    XcbReply<xcb_generic_event_t> waitFor(const std::function<bool(const xcb_generic_event_t *)> &wanted,
                                          QDeadlineTimer deadline, const std::function<bool()> &stillWorthIt = {});
    bool windowExists(xcb_window_t window);
    // Reads and deletes one of our windows' properties; the deletion asks for a large answer's next piece.
    xcb_get_property_cookie_t requestProperty(xcb_window_t requestor, xcb_atom_t property)
    {
        return xcb_get_property(c, 1, requestor, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0x1fffffff);
    }

    // One target asked of the owner, and how far its answer got.
    struct Pending {
        xcb_window_t requestor = XCB_WINDOW_NONE;
        xcb_window_t owner = XCB_WINDOW_NONE; // the selection's owner when it was asked
        xcb_atom_t target = XCB_ATOM_NONE, property = XCB_ATOM_NONE;
        bool answered = false, incremental = false, done = false, ok = false;
        // A large answer: a piece of it arrived; or none did while another one was handed over whole.
        bool progressed = false, stalled = false;
        Target result;
    };
    // How a round of answers ended: every answer came (or looks abandoned), or the owner fell silent,
    // went away, or the reader is stopping. `heard`: the owner answered something in it.
    struct Round {
        enum End { complete, silent, ownerGone, stopped } end = complete;
        bool heard = false;
    };
    // Conversions asked for ahead of their reading, and how many have been asked so far (each round
    // answers into properties of its own, so a late answer to a dropped round is never taken).
    std::optional<QList<Pending>> prefetched;
    quint64 prefetches = 0;
    // The process of each owner asked, by its program's resource base.
    QHash<uint32_t, std::optional<qint64>> ownerProcesses;
    uint32_t clientBits = 0;

    QList<Pending> ask(const QList<QByteArray> &names, const QByteArray &propertyPrefix, xcb_window_t requestor);
    Round collect(QList<Pending> &pending);
    Round readAlone(Pending &p);
    void prefetch(const QList<QByteArray> &names);
    Reading readAll(const QList<QByteArray> &names);
    std::optional<qint64> processOf(xcb_window_t owner);
};

// The owning side's state, on the caller's thread, with the reader and the answering thread.
struct X11ClipboardSelection::State {
    QString what; // the selection as the log names it
    xcb_connection_t *c = nullptr;
    int screenNumber = 0;
    xcb_window_t window = XCB_WINDOW_NONE;
    X11Atoms atoms;
    Owner owner;
    Reader reader;
    // The latest server time at which the selection was known to change hands: the time of the
    // owner's latest answer to us (the selection was its own then), or of our own latest taking (0: none).
    std::atomic<xcb_timestamp_t> answerTime = 0;

    xcb_atom_t atom(const QByteArray &name) { return atoms.atom(name); }
    xcb_atom_t transferProperty() { return atom("_QORVEL_SELECTION"); }
    // A server timestamp, for taking the selection as the conventions ask.
    std::optional<xcb_timestamp_t> serverTime();
    // Makes `newOwner` (none: nobody) the owner with a server time; `before` runs first with the time
    // used. Absent when the server gave no time.
    std::optional<bool> setOwner(xcb_window_t newOwner, const std::function<void(xcb_timestamp_t)> &before);
    Owner::Offer offerOf(const QList<QByteArray> &order, const QList<Target> &targets);
};

} // namespace qorvel
