#include "platform/linux/X11ClipboardSelectionOwner.h"
#include "platform/linux/XcbReply.h"

#include "core/Logging.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>

namespace qorvel {

namespace {

// A large answer goes in pieces of this size: between two pieces, other requests are answered.
constexpr qsizetype pieceBytes = 1 << 20;
// A requestor that asks for no next piece for this long has stopped reading.
constexpr int stalledTransferMs = 20000;

} // namespace

void X11ClipboardSelection::Owner::wakeUp()
{
    const char byte = 0;
    [[maybe_unused]] const auto written = ::write(wake[1], &byte, 1);
}

void X11ClipboardSelection::Owner::start()
{
    if (::pipe(wake) != 0)
        return;
    thread = std::thread([this] { run(); });
}

void X11ClipboardSelection::Owner::run()
{
    const int fd = xcb_get_file_descriptor(c);
    while (!stopping && !xcb_connection_has_error(c)) {
        pollfd pollers[] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
        ::poll(pollers, 2, nextDeadline());
        if (pollers[1].revents & POLLIN) {
            char bytes[64];
            [[maybe_unused]] const auto drained = ::read(wake[0], bytes, sizeof bytes);
        }
        // Asked before the queue is drained: whatever the asker's round trip put there is handled below.
        const quint64 asked = syncsAsked;
        while (xcb_generic_event_t *raw = xcb_poll_for_event(c)) {
            XcbReply<xcb_generic_event_t> event(raw);
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_GE_GENERIC && inputOpcode >= 0
                && reinterpret_cast<const xcb_ge_generic_event_t *>(event.get())->extension == inputOpcode) {
                handleInput(event.get());
                continue;
            }
            if (type == XCB_MAPPING_NOTIFY) {
                loadKeyboard();
                continue;
            }
            const std::lock_guard lock(mutex);
            handle(event.get());
        }
        const std::lock_guard lock(mutex);
        dropStalledTransfers();
        if (asked > syncsDone) {
            syncsDone = asked;
            synced.notify_all();
        }
    }
    const std::lock_guard lock(mutex);
    syncsDone = syncsAsked;
    synced.notify_all();
}

int X11ClipboardSelection::Owner::nextDeadline()
{
    const std::lock_guard lock(mutex);
    qint64 soonest = -1;
    for (const Transfer &t : std::as_const(transfers)) {
        const qint64 left = t.deadline.remainingTime();
        if (soonest < 0 || left < soonest)
            soonest = left;
    }
    return int(qMin<qint64>(soonest, 60000));
}

void X11ClipboardSelection::Owner::dropStalledTransfers()
{
    for (qsizetype i = transfers.size() - 1; i >= 0; --i)
        if (transfers.at(i).deadline.hasExpired()) {
            qCWarning(logCategory("TextInsertion")).noquote().nospace()
                << "A program stopped reading a clipboard item of " << transfers.at(i).data.size()
                << " bytes after " << transfers.at(i).sent << "; its transfer was given up";
            endTransfer(i);
        }
}

void X11ClipboardSelection::Owner::endTransfer(qsizetype index)
{
    const xcb_window_t requestor = transfers.at(index).requestor;
    transfers.removeAt(index);
    // The requestor's window stops sending us its events once no transfer to it is left.
    if (std::none_of(transfers.cbegin(), transfers.cend(), [&](const Transfer &t) { return t.requestor == requestor; })) {
        const uint32_t none[] = {XCB_EVENT_MASK_NO_EVENT};
        xcb_change_window_attributes(c, requestor, XCB_CW_EVENT_MASK, none);
        xcb_flush(c);
    }
}

void X11ClipboardSelection::Owner::sendNextPiece(xcb_window_t window, xcb_atom_t property)
{
    const auto it = std::find_if(transfers.begin(), transfers.end(), [&](const Transfer &t) {
        return t.requestor == window && t.property == property;
    });
    if (it == transfers.end())
        return;
    const qsizetype length = qMin(qMin(pieceBytes, largest & ~qsizetype(3)), it->data.size() - it->sent);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, property, it->type, uint8_t(it->format),
                        uint32_t(length / (it->format / 8)), it->data.constData() + it->sent);
    xcb_flush(c);
    it->sent += length;
    it->deadline = QDeadlineTimer(stalledTransferMs);
    if (length == 0)
        endTransfer(it - transfers.begin());
}

void X11ClipboardSelection::Owner::startTransfer(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type, const Target &target)
{
    // A second request into the same property replaces the first.
    for (qsizetype i = transfers.size() - 1; i >= 0; --i)
        if (transfers.at(i).requestor == requestor && transfers.at(i).property == property)
            transfers.removeAt(i);
    const uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_change_window_attributes(c, requestor, XCB_CW_EVENT_MASK, mask);
    transfers.append({requestor, property, type, target.format, target.data, 0, QDeadlineTimer(stalledTransferMs)});
    const uint32_t size = uint32_t(qMin<qsizetype>(target.data.size(), UINT32_MAX));
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, incr, 32, 1, &size);
}

void X11ClipboardSelection::Owner::drop()
{
    owning = false;
    offer = {};
    clientOffer.reset();
}

bool X11ClipboardSelection::Owner::answer(const Offer &from, xcb_window_t requestor, xcb_atom_t target,
                                          xcb_atom_t property, QList<QByteArray> &servedTargets)
{
    if (target == targets) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM, 32,
                            uint32_t(from.order.size()), from.order.constData());
        return true;
    }
    if (target == timestamp && from.order.contains(target)) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_INTEGER, 32, 1, &ownTime);
        return true;
    }
    const auto it = from.offered.constFind(target);
    if (it == from.offered.constEnd())
        return false;
    servedTargets.append(it->name);
    if (it->data.size() > largest) {
        startTransfer(requestor, property, from.types.value(target), *it);
        return true;
    }
    const int unit = it->format / 8;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, from.types.value(target), uint8_t(it->format),
                        uint32_t(it->data.size() / unit), it->data.constData());
    return true;
}

void X11ClipboardSelection::Owner::handle(const xcb_generic_event_t *event)
{
    const uint8_t type = event->response_type & 0x7f;
    if (type == XCB_PROPERTY_NOTIFY) {
        const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        if (notify->state == XCB_PROPERTY_DELETE)
            sendNextPiece(notify->window, notify->atom);
        return;
    }
    if (type == XCB_DESTROY_NOTIFY) {
        const xcb_window_t gone = reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window;
        transfers.removeIf([&](const Transfer &t) { return t.requestor == gone; });
        return;
    }
    if (type == XCB_SELECTION_CLEAR) {
        // A clear from before our latest offer belongs to an earlier one.
        if (reinterpret_cast<const xcb_selection_clear_event_t *>(event)->time < ownTime)
            return;
        drop();
        return;
    }
    if (type == XCB_SELECTION_NOTIFY) {
        const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(event);
        if (handedOver && notify->requestor == window && notify->selection == clipboardManager)
            std::exchange(handedOver, nullptr)(notify->property != XCB_ATOM_NONE);
        return;
    }
    if (type != XCB_SELECTION_REQUEST)
        return;
    const auto *request = reinterpret_cast<const xcb_selection_request_event_t *>(event);
    // Old clients name no property: the target is the property then.
    xcb_atom_t property = request->property != XCB_ATOM_NONE ? request->property : request->target;
    bool answered = false;
    bool fromClientOffer = false;
    QList<QByteArray> servedTargets;
    if (owning && request->selection == clipboard
        && (request->time == XCB_CURRENT_TIME || request->time >= ownTime)) {
        fromClientOffer = clientOffer && (request->requestor & clientBits) == servedClient;
        const Offer &from = fromClientOffer ? *clientOffer : offer;
        if (request->target == multiple && from.order.contains(request->target))
            answered = answerMultiple(from, request->requestor, property, servedTargets);
        else
            answered = answer(from, request->requestor, request->target, property, servedTargets);
    }
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request->time;
    notify.requestor = request->requestor;
    notify.selection = request->selection;
    notify.target = request->target;
    notify.property = answered ? property : xcb_atom_t(XCB_ATOM_NONE);
    xcb_send_event(c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&notify));
    xcb_flush(c);
    if (answered && served)
        for (const QByteArray &name : std::as_const(servedTargets))
            served(request->requestor, name, fromClientOffer);
}

bool X11ClipboardSelection::Owner::answerMultiple(const Offer &from, xcb_window_t requestor, xcb_atom_t property,
                                                  QList<QByteArray> &servedTargets)
{
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, requestor, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0x1fffffff), nullptr));
    if (!reply || reply->format != 32)
        return false;
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    const auto *values = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
    QList<xcb_atom_t> pairs(values, values + count);
    for (int i = 0; i + 1 < pairs.size(); i += 2)
        if (pairs[i] == multiple || !answer(from, requestor, pairs[i], pairs[i + 1], servedTargets))
            pairs[i + 1] = XCB_ATOM_NONE;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, reply->type, 32, uint32_t(pairs.size()),
                        pairs.constData());
    return true;
}

} // namespace qorvel
