// A plain X client that owns CLIPBOARD with exactly the targets it is given, as an ordinary program
// would (no toolkit adding targets of its own), until another client takes the clipboard.
//   qorvel_clipboard_owner [--one-transfer-at-a-time] [--convert-ms=LOW-HIGH [--busy]] TARGET=FILE [TARGET=FILE...]
// Prints "ready" once it owns the clipboard. Answers TARGETS (TIMESTAMP, then the given targets in
// order) and TIMESTAMP; each target's data is the file's bytes, its property type the target itself.
// Data larger than one request is handed over in pieces (INCR), as GTK does with a large image: each
// deletion of the property by the requestor asks for the next piece, an empty piece ends it. Several
// such transfers may run at once, to one requestor or to several. With --one-transfer-at-a-time, a
// deletion is matched only against the oldest transfer to that requestor's window, as GTK 3 does:
// asked for several large targets at once into one window, it completes the first and leaves the
// others silent. With --convert-ms, each request for a target too large for one request is answered
// LOW to HIGH milliseconds after it arrives, the owner answering nothing meanwhile, as GTK 3 on a busy
// machine converting an image into each of its types; with --busy it works the processor meanwhile, as
// a conversion does, and prints "converting TARGET" and "converted TARGET" around each.
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

xcb_atom_t intern(xcb_connection_t *c, const std::string &name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.c_str()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

std::string nameOf(xcb_connection_t *c, xcb_atom_t atom)
{
    xcb_get_atom_name_reply_t *reply = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr);
    if (!reply)
        return {};
    std::string name(xcb_get_atom_name_name(reply), size_t(xcb_get_atom_name_name_length(reply)));
    std::free(reply);
    return name;
}

struct Offered {
    xcb_atom_t atom;
    std::string data;
};

// One large answer being handed over: the requestor's window and property, and how far it got.
struct Transfer {
    xcb_window_t requestor;
    xcb_atom_t property;
    xcb_atom_t type;
    const std::string *data;
    size_t sent = 0;
    bool finished = false; // the empty piece is written; its deletion ends the transfer
};

constexpr size_t pieceBytes = 1 << 20;

void sendNotify(xcb_connection_t *c, const xcb_selection_request_event_t *request, xcb_atom_t property)
{
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request->time;
    notify.requestor = request->requestor;
    notify.selection = request->selection;
    notify.target = request->target;
    notify.property = property;
    xcb_send_event(c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&notify));
    xcb_flush(c);
}

// A requestor whose request reached us waits for an answer however ownership changed since (xclip waits
// for ever): every request still queued is refused before we go. After the round trip, every request
// the server routed to us has arrived.
void refuseQueuedRequestsAndDisconnect(xcb_connection_t *c)
{
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
        if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST)
            sendNotify(c, reinterpret_cast<xcb_selection_request_event_t *>(event), XCB_ATOM_NONE);
        std::free(event);
    }
    xcb_disconnect(c);
}

} // namespace

int main(int argc, char **argv)
{
    int screenNumber = 0;
    xcb_connection_t *c = xcb_connect(nullptr, &screenNumber);
    if (!c || xcb_connection_has_error(c))
        return 2;
    std::vector<Offered> offered;
    int first = 1;
    bool oneTransferAtATime = false, busy = false;
    int convertLow = 0, convertHigh = 0;
    for (; first < argc && std::strncmp(argv[first], "--", 2) == 0; ++first) {
        if (std::strcmp(argv[first], "--one-transfer-at-a-time") == 0)
            oneTransferAtATime = true;
        else if (std::strcmp(argv[first], "--busy") == 0)
            busy = true;
        else if (std::sscanf(argv[first], "--convert-ms=%d-%d", &convertLow, &convertHigh) != 2 || convertLow < 0
                 || convertHigh < convertLow)
            return 2;
    }
    std::minstd_rand random(std::random_device{}());
    for (int i = first; i < argc; ++i) {
        const char *equals = std::strchr(argv[i], '=');
        if (!equals)
            return 2;
        std::ifstream file(equals + 1, std::ios::binary | std::ios::ate);
        if (!file)
            return 2;
        std::string data(size_t(file.tellg()), '\0');
        file.seekg(0);
        if (!file.read(data.data(), std::streamsize(data.size())))
            return 2;
        offered.push_back({intern(c, std::string(argv[i], size_t(equals - argv[i]))), std::move(data)});
    }
    const xcb_atom_t clipboard = intern(c, "CLIPBOARD");
    const xcb_atom_t targets = intern(c, "TARGETS");
    const xcb_atom_t timestamp = intern(c, "TIMESTAMP");

    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, mask);
    // A server timestamp for the ownership: the notice of a zero-length append to our own window.
    xcb_change_property(c, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(c);
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    while (xcb_generic_event_t *event = xcb_wait_for_event(c)) {
        const bool found = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
        if (found)
            time = reinterpret_cast<xcb_property_notify_event_t *>(event)->time;
        std::free(event);
        if (found)
            break;
    }
    xcb_set_selection_owner(c, window, clipboard, time);
    xcb_get_selection_owner_reply_t *owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr);
    const bool taken = owner && owner->owner == window;
    std::free(owner);
    if (!taken) {
        // Another client took the clipboard first.
        refuseQueuedRequestsAndDisconnect(c);
        return 3;
    }
    std::puts("ready");
    std::fflush(stdout);

    const xcb_atom_t incr = intern(c, "INCR");
    const size_t largest = size_t(xcb_get_maximum_request_length(c)) * 4 - 64;
    // In the order they started.
    std::vector<Transfer> transfers;
    bool owning = true;
    // Transfers that started go on after another client took the clipboard.
    while (owning || !transfers.empty()) {
        xcb_generic_event_t *event = xcb_wait_for_event(c);
        if (!event)
            break;
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_SELECTION_CLEAR) {
            owning = false;
            std::free(event);
            continue;
        }
        if (type == XCB_PROPERTY_NOTIFY) {
            const auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(event);
            auto it = std::find_if(transfers.begin(), transfers.end(), [&](const Transfer &t) {
                return t.requestor == notify->window && (oneTransferAtATime || t.property == notify->atom);
            });
            if (it != transfers.end() && it->property != notify->atom)
                it = transfers.end();
            if (notify->state == XCB_PROPERTY_DELETE && it != transfers.end()) {
                Transfer &t = *it;
                if (t.finished) {
                    transfers.erase(it);
                } else {
                    const size_t length = std::min(pieceBytes, t.data->size() - t.sent);
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, notify->window, notify->atom, t.type, 8,
                                        uint32_t(length), t.data->data() + t.sent);
                    t.sent += length;
                    t.finished = length == 0;
                    xcb_flush(c);
                }
            }
            std::free(event);
            continue;
        }
        if (type != XCB_SELECTION_REQUEST) {
            std::free(event);
            continue;
        }
        const auto *request = reinterpret_cast<xcb_selection_request_event_t *>(event);
        if (!owning) {
            sendNotify(c, request, XCB_ATOM_NONE);
            std::free(event);
            continue;
        }
        const xcb_atom_t property = request->property ? request->property : request->target;
        bool answered = true;
        if (request->target == targets) {
            std::vector<xcb_atom_t> list{targets, timestamp};
            for (const Offered &o : offered)
                list.push_back(o.atom);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_ATOM, 32,
                                uint32_t(list.size()), list.data());
        } else if (request->target == timestamp) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_INTEGER, 32, 1, &time);
        } else {
            answered = false;
            for (const Offered &o : offered) {
                if (o.atom != request->target)
                    continue;
                answered = true;
                if (o.data.size() <= largest) {
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, o.atom, 8,
                                        uint32_t(o.data.size()), o.data.data());
                    continue;
                }
                if (convertHigh > 0) {
                    const auto converting = std::chrono::milliseconds(
                        std::uniform_int_distribution<int>(convertLow, convertHigh)(random));
                    if (busy) {
                        std::printf("converting %s\n", nameOf(c, o.atom).c_str());
                        std::fflush(stdout);
                        const auto until = std::chrono::steady_clock::now() + converting;
                        volatile unsigned long work = 0;
                        while (std::chrono::steady_clock::now() < until)
                            for (int i = 0; i < 100000; ++i)
                                work = work + unsigned(i);
                        std::printf("converted %s\n", nameOf(c, o.atom).c_str());
                        std::fflush(stdout);
                    } else {
                        std::this_thread::sleep_for(converting);
                    }
                }
                const uint32_t events[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
                xcb_change_window_attributes(c, request->requestor, XCB_CW_EVENT_MASK, events);
                // A second request into the same property replaces the first.
                transfers.erase(std::remove_if(transfers.begin(), transfers.end(),
                                               [&](const Transfer &t) {
                                                   return t.requestor == request->requestor && t.property == property;
                                               }),
                                transfers.end());
                transfers.push_back(Transfer{request->requestor, property, o.atom, &o.data});
                const uint32_t size = uint32_t(o.data.size());
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, incr, 32, 1, &size);
            }
        }
        sendNotify(c, request, answered ? property : xcb_atom_t(XCB_ATOM_NONE));
        std::free(event);
    }
    refuseQueuedRequestsAndDisconnect(c);
    return 0;
}
