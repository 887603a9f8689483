// A clipboard manager as the session's own (the freedesktop convention): it owns CLIPBOARD_MANAGER,
// and when a program that owns the clipboard asks it to SAVE_TARGETS before it ends, it reads every
// target of the clipboard from that program, answers it, and then owns the clipboard with the copy.
// Prints "ready" once it owns CLIPBOARD_MANAGER, and "saved <count>" after each hand-over.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

xcb_connection_t *c;
xcb_window_t window;

xcb_atom_t atom(const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

struct Saved {
    xcb_atom_t type;
    uint8_t format;
    std::string data;
};
std::map<xcb_atom_t, Saved> saved;
bool owningClipboard = false;

void notify(const xcb_selection_request_event_t *request, xcb_atom_t property)
{
    xcb_selection_notify_event_t answer{};
    answer.response_type = XCB_SELECTION_NOTIFY;
    answer.time = request->time;
    answer.requestor = request->requestor;
    answer.selection = request->selection;
    answer.target = request->target;
    answer.property = property;
    xcb_send_event(c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&answer));
    xcb_flush(c);
}

// The clipboard's `target` read into our property; nothing when it is refused or comes in pieces.
bool read(xcb_atom_t clipboard, xcb_atom_t target, xcb_atom_t property, Saved &out)
{
    xcb_convert_selection(c, window, clipboard, target, property, XCB_CURRENT_TIME);
    xcb_flush(c);
    while (xcb_generic_event_t *event = xcb_wait_for_event(c)) {
        const bool done = (event->response_type & 0x7f) == XCB_SELECTION_NOTIFY;
        const auto *answer = reinterpret_cast<xcb_selection_notify_event_t *>(event);
        const bool failed = event->response_type == 0;
        const xcb_atom_t answered = done ? answer->property : xcb_atom_t(XCB_ATOM_NONE);
        std::free(event);
        // A target the server refused to ask for (an atom it does not know) is skipped.
        if (failed)
            return false;
        if (!done)
            continue;
        if (answered == XCB_ATOM_NONE)
            return false;
        xcb_get_property_reply_t *reply
            = xcb_get_property_reply(c, xcb_get_property(c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0x1fffffff), nullptr);
        if (!reply)
            return false;
        out = {reply->type, reply->format,
               std::string(static_cast<const char *>(xcb_get_property_value(reply)),
                           size_t(xcb_get_property_value_length(reply)))};
        std::free(reply);
        return out.type != atom("INCR");
    }
    return false;
}

} // namespace

int main()
{
    c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 1;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t manager = atom("CLIPBOARD_MANAGER"), clipboard = atom("CLIPBOARD"),
                     saveTargets = atom("SAVE_TARGETS"), targets = atom("TARGETS"), property = atom("_MANAGER_READ");
    const std::vector<xcb_atom_t> meta{targets, atom("MULTIPLE"), atom("TIMESTAMP"), saveTargets};
    xcb_set_selection_owner(c, window, manager, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, manager), nullptr);
    if (!owner || owner->owner != window)
        return 1;
    std::free(owner);
    std::printf("ready\n");
    std::fflush(stdout);

    while (xcb_generic_event_t *event = xcb_wait_for_event(c)) {
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_SELECTION_CLEAR
            && reinterpret_cast<xcb_selection_clear_event_t *>(event)->selection == clipboard)
            owningClipboard = false;
        if (type != XCB_SELECTION_REQUEST) {
            std::free(event);
            continue;
        }
        const xcb_selection_request_event_t request = *reinterpret_cast<xcb_selection_request_event_t *>(event);
        std::free(event);
        const xcb_atom_t answerInto = request.property != XCB_ATOM_NONE ? request.property : request.target;
        if (request.selection == manager && request.target == saveTargets && owningClipboard) {
            // The clipboard is ours already (a program that owned it once asks as it ends, as Qt does).
            notify(&request, answerInto);
            continue;
        }
        if (request.selection == manager && request.target == saveTargets) {
            // Every data target the owner lists, read now, before it ends.
            Saved list;
            std::map<xcb_atom_t, Saved> copy;
            if (read(clipboard, targets, property, list))
                for (size_t i = 0; i + 4 <= list.data.size(); i += 4) {
                    xcb_atom_t target;
                    std::memcpy(&target, list.data.data() + i, 4);
                    Saved data;
                    if (std::find(meta.begin(), meta.end(), target) == meta.end()
                        && read(clipboard, target, property, data))
                        copy[target] = data;
                }
            notify(&request, copy.empty() ? xcb_atom_t(XCB_ATOM_NONE) : answerInto);
            if (!copy.empty()) {
                saved = copy;
                xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
                xcb_flush(c);
                owningClipboard = true;
            }
            std::printf("saved %zu\n", copy.size());
            std::fflush(stdout);
            continue;
        }
        if (request.selection == clipboard && owningClipboard) {
            if (request.target == targets) {
                std::vector<xcb_atom_t> list{targets};
                for (const auto &[target, data] : saved)
                    list.push_back(target);
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, answerInto, XCB_ATOM_ATOM, 32,
                                    uint32_t(list.size()), list.data());
                notify(&request, answerInto);
                continue;
            }
            if (const auto it = saved.find(request.target); it != saved.end()) {
                const Saved &data = it->second;
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, answerInto, data.type, data.format,
                                    uint32_t(data.data.size() / (data.format / 8)), data.data.data());
                notify(&request, answerInto);
                continue;
            }
        }
        notify(&request, XCB_ATOM_NONE);
    }
    return 0;
}
