#pragma once

#include "platform/linux/X11ClipboardSelection.h"
#include "platform/linux/X11RawInput.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QList>

#include <xcb/xcb.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

struct _XDisplay;

namespace qorvel {

// The owning side answers on a connection and a thread of its own: this process's own clipboard
// reads through Qt block the main thread until the owner answers, and the owner may be us. The same
// connection follows the user's keys and pointer buttons in the raw input stream: the server delivers
// an action there before any request the action makes another program send, so a paste the user
// starts is seen before its request for the selection comes.
struct X11ClipboardSelection::Owner {
    // An Xlib display for the input extension's requests; its xcb connection holds the event queue.
    _XDisplay *display = nullptr;
    xcb_connection_t *c = nullptr;
    xcb_window_t window = XCB_WINDOW_NONE;
    std::thread thread;
    std::atomic<bool> stopping = false;
    // Written to wake the thread when it is to stop.
    int wake[2] = {-1, -1};
    // Interned on the reading connection: atoms are the server's, the same on every connection.
    xcb_atom_t clipboard = XCB_ATOM_NONE, targets = XCB_ATOM_NONE, timestamp = XCB_ATOM_NONE,
               multiple = XCB_ATOM_NONE;
    // One list of targets: the TARGETS answer, and each target's data and property type.
    struct Offer {
        QList<xcb_atom_t> order;
        QHash<xcb_atom_t, Target> offered;
        QHash<xcb_atom_t, xcb_atom_t> types;
    };
    // What we offer while we own the selection, and what one client is answered with instead (its
    // windows share `servedClient` as their resource base); guarded by the mutex.
    std::mutex mutex;
    bool owning = false;
    xcb_timestamp_t ownTime = XCB_CURRENT_TIME;
    Offer offer;
    std::optional<Offer> clientOffer;
    uint32_t servedClient = 0;
    uint32_t clientBits = 0;
    // Called on this thread after data of a target (not TARGETS or TIMESTAMP) was handed to a
    // requestor's window, with the target's name, and whether the served client's offer answered it.
    std::function<void(xcb_window_t, const QByteArray &, bool)> served;
    // A hand-over to the clipboard manager asked for: its answer (a SelectionNotify of
    // CLIPBOARD_MANAGER to our window) is told here. Guarded by the mutex.
    xcb_atom_t clipboardManager = XCB_ATOM_NONE;
    std::function<void(bool)> handedOver;

    // Forgets both offers: the selection is no longer ours.
    void drop();
    xcb_atom_t incr = XCB_ATOM_NONE;
    // The most one request can carry; larger answers go in pieces.
    qsizetype largest = 0;

    // A large answer handed over in pieces: the requestor deletes the property to ask for the next
    // one. It keeps its own copy of the data, so it goes on when another program takes the selection.
    struct Transfer {
        xcb_window_t requestor = XCB_WINDOW_NONE;
        xcb_atom_t property = XCB_ATOM_NONE, type = XCB_ATOM_NONE;
        int format = 8;
        QByteArray data;
        qsizetype sent = 0;
        QDeadlineTimer deadline;
    };
    QList<Transfer> transfers;

    // The main thread's round trips on this connection read whatever events have arrived into xcb's
    // queue, where a poll of the socket no longer sees them: it wakes the thread after each one.
    void wakeUp();

    // Opens the connection and starts following the user's actions; false without a display.
    bool open();
    void start();
    void stop();
    void run();
    // Every event the server sent before this call has been handled when it returns.
    void sync();
    std::atomic<quint64> syncsAsked = 0;
    quint64 syncsDone = 0; // guarded by the mutex
    std::condition_variable synced;

    // The user's actions: each counted, with the program it was aimed at (the keyboard focus's for a
    // key, the one under the pointer for a button) and what it can do there. Guarded by the mutex.
    struct Action {
        quint64 number = 0;
        uint32_t client = 0;
        bool pastes = false, copies = false;
    };
    std::deque<Action> actions;
    quint64 actionCount = 0;
    bool actedSince(quint64 mark, uint32_t client, UserAction action) const;
    // On the owner's thread alone.
    int inputOpcode = -1;
    // The user's keys and buttons, by the rules every follower of the raw stream shares.
    X11RawInput input;
    std::vector<xcb_keysym_t> keysyms;
    int keysymsPerKeycode = 0;
    xcb_keycode_t firstKeycode = 0;
    QList<xcb_keycode_t> controlKeys, shiftKeys, altKeys;
    void loadKeyboard();
    QList<xcb_keysym_t> keysymsOf(xcb_keycode_t keycode) const;
    bool anyDown(const QList<xcb_keycode_t> &keys) const;
    // The program that has the keyboard focus, and the one whose window is under the pointer.
    uint32_t focusedClient();
    uint32_t clientUnderPointer();
    void handleInput(const xcb_generic_event_t *event);
    void noteAction(uint32_t client, bool pastes, bool copies);

    // Milliseconds until the first transfer times out; -1 when none runs.
    int nextDeadline();

    // A requestor that stops reading is given up on; it holds up nobody else meanwhile.
    void dropStalledTransfers();

    void endTransfer(qsizetype index);

    // The requestor deleted the property: the next piece, or the empty one that ends the transfer.
    void sendNextPiece(xcb_window_t window, xcb_atom_t property);

    void startTransfer(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type, const Target &target);

    // Answers one target from `from`; the name of a data target answered goes to `servedTargets`.
    bool answer(const Offer &from, xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property,
                QList<QByteArray> &servedTargets);

    void handle(const xcb_generic_event_t *event);

    // Several targets in one request: pairs of (target, property); a refused one gets no property.
    bool answerMultiple(const Offer &from, xcb_window_t requestor, xcb_atom_t property,
                        QList<QByteArray> &servedTargets);
};

} // namespace qorvel
