#include "platform/linux/X11ClipboardSelection.h"

#include "core/Logging.h"

#include <QDeadlineTimer>
#include <QHash>

#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

namespace qorvel {

namespace {

constexpr int answerTimeoutMs = 1000;

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using XcbPtr = std::unique_ptr<T, FreeDeleter>;

xcb_connection_t *openConnection(int *screenNumber)
{
    xcb_connection_t *c = xcb_connect(nullptr, screenNumber);
    if (c && xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return nullptr;
    }
    return c;
}

xcb_window_t createWindow(xcb_connection_t *c, int screenNumber)
{
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t values[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screens.data->root, -10, -10, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK,
                      values);
    xcb_flush(c);
    return window;
}

} // namespace

// The owning side answers on a connection and a thread of its own: this process's own clipboard
// reads through Qt block the main thread until the owner answers, and the owner may be us.
struct X11ClipboardSelection::Owner {
    xcb_connection_t *c = nullptr;
    xcb_window_t window = XCB_WINDOW_NONE;
    std::thread thread;
    std::atomic<bool> stopping = false;
    // Written to wake the thread when it is to stop.
    int wake[2] = {-1, -1};
    // Interned on the reading connection: atoms are the server's, the same on every connection.
    xcb_atom_t clipboard = XCB_ATOM_NONE, targets = XCB_ATOM_NONE, timestamp = XCB_ATOM_NONE,
               multiple = XCB_ATOM_NONE;
    // What we offer while we own CLIPBOARD; guarded by the mutex.
    std::mutex mutex;
    bool owning = false;
    xcb_timestamp_t ownTime = XCB_CURRENT_TIME;
    QList<xcb_atom_t> order;
    QHash<xcb_atom_t, Target> offered;
    QHash<xcb_atom_t, xcb_atom_t> types;
    // Called on this thread after a request for data (not TARGETS or TIMESTAMP) was answered.
    std::function<void(xcb_window_t)> served;

    // The main thread's round trips on this connection read whatever events have arrived into xcb's
    // queue, where a poll of the socket no longer sees them: it wakes the thread after each one.
    void wakeUp()
    {
        const char byte = 0;
        [[maybe_unused]] const auto written = ::write(wake[1], &byte, 1);
    }

    void run()
    {
        const int fd = xcb_get_file_descriptor(c);
        while (!stopping && !xcb_connection_has_error(c)) {
            pollfd pollers[] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
            ::poll(pollers, 2, -1);
            if (pollers[1].revents & POLLIN) {
                char bytes[64];
                [[maybe_unused]] const auto drained = ::read(wake[0], bytes, sizeof bytes);
            }
            while (xcb_generic_event_t *raw = xcb_poll_for_event(c)) {
                XcbPtr<xcb_generic_event_t> event(raw);
                const std::lock_guard lock(mutex);
                handle(event.get());
            }
        }
    }

    bool answer(xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property)
    {
        if (target == targets) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM, 32,
                                uint32_t(order.size()), order.constData());
            return true;
        }
        if (target == timestamp && order.contains(target)) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_INTEGER, 32, 1, &ownTime);
            return true;
        }
        const auto it = offered.constFind(target);
        if (it == offered.constEnd())
            return false;
        const int unit = it->format / 8;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, types.value(target), uint8_t(it->format),
                            uint32_t(it->data.size() / unit), it->data.constData());
        return true;
    }

    void handle(const xcb_generic_event_t *event)
    {
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_SELECTION_CLEAR) {
            // A clear from before our latest offer belongs to an earlier one.
            if (reinterpret_cast<const xcb_selection_clear_event_t *>(event)->time < ownTime)
                return;
            owning = false;
            offered.clear();
            order.clear();
            return;
        }
        if (type != XCB_SELECTION_REQUEST)
            return;
        const auto *request = reinterpret_cast<const xcb_selection_request_event_t *>(event);
        // Old clients name no property: the target is the property then.
        xcb_atom_t property = request->property != XCB_ATOM_NONE ? request->property : request->target;
        bool answered = false;
        if (owning && request->selection == clipboard
            && (request->time == XCB_CURRENT_TIME || request->time >= ownTime)) {
            if (request->target == multiple && order.contains(request->target))
                answered = answerMultiple(request->requestor, property);
            else
                answered = answer(request->requestor, request->target, property);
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
        if (answered && request->target != targets && request->target != timestamp && served)
            served(request->requestor);
    }

    // Several targets in one request: pairs of (target, property); a refused one gets no property.
    bool answerMultiple(xcb_window_t requestor, xcb_atom_t property)
    {
        XcbPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            c, xcb_get_property(c, 0, requestor, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0x1fffffff), nullptr));
        if (!reply || reply->format != 32)
            return false;
        const int count = xcb_get_property_value_length(reply.get()) / 4;
        const auto *values = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
        QList<xcb_atom_t> pairs(values, values + count);
        for (int i = 0; i + 1 < pairs.size(); i += 2)
            if (pairs[i] == multiple || !answer(requestor, pairs[i], pairs[i + 1]))
                pairs[i + 1] = XCB_ATOM_NONE;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, reply->type, 32, uint32_t(pairs.size()),
                            pairs.constData());
        return true;
    }
};

// The reading side, on the main thread.
struct X11ClipboardSelection::State {
    QString what; // the selection as the log names it
    xcb_connection_t *c = nullptr;
    xcb_window_t window = XCB_WINDOW_NONE;
    QHash<QByteArray, xcb_atom_t> atoms;
    Owner owner;

    xcb_atom_t atom(const QByteArray &name)
    {
        if (auto it = atoms.constFind(name); it != atoms.constEnd())
            return *it;
        XcbPtr<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr));
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        atoms.insert(name, value);
        return value;
    }

    QByteArray atomName(xcb_atom_t value)
    {
        for (auto it = atoms.cbegin(); it != atoms.cend(); ++it)
            if (*it == value)
                return it.key();
        XcbPtr<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, value), nullptr));
        if (!reply)
            return {};
        const QByteArray name(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
        atoms.insert(name, value);
        return name;
    }

    xcb_atom_t transferProperty() { return atom("_QORVEL_SELECTION"); }

    // Waits for an event on the reading connection that `wanted` accepts; others are dropped.
    XcbPtr<xcb_generic_event_t> waitFor(const std::function<bool(const xcb_generic_event_t *)> &wanted)
    {
        QDeadlineTimer deadline(answerTimeoutMs);
        xcb_flush(c);
        while (true) {
            while (xcb_generic_event_t *raw = xcb_poll_for_event(c)) {
                XcbPtr<xcb_generic_event_t> event(raw);
                if (wanted(event.get()))
                    return event;
            }
            if (xcb_connection_has_error(c) || deadline.hasExpired())
                return nullptr;
            pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&fd, 1, int(qMax<qint64>(1, deadline.remainingTime())));
        }
    }

    // A server timestamp, for taking the selection as the conventions ask: the notice of our own
    // zero-length append. Only that notice will do: reading the clipboard leaves deletion notices of
    // other properties on this window behind, and an ownership request with their older time is
    // ignored by the server whenever someone took the clipboard since.
    std::optional<xcb_timestamp_t> serverTime()
    {
        const xcb_atom_t property = transferProperty();
        xcb_change_property(c, XCB_PROP_MODE_APPEND, window, property, XCB_ATOM_STRING, 8, 0, nullptr);
        auto event = waitFor([this, property](const xcb_generic_event_t *e) {
            const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(e);
            return (e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && notify->window == window
                && notify->atom == property && notify->state == XCB_PROPERTY_NEW_VALUE;
        });
        if (!event)
            return std::nullopt;
        return reinterpret_cast<const xcb_property_notify_event_t *>(event.get())->time;
    }

    XcbPtr<xcb_get_property_reply_t> takeProperty(xcb_atom_t property)
    {
        return XcbPtr<xcb_get_property_reply_t>(xcb_get_property_reply(
            c, xcb_get_property(c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0x1fffffff), nullptr));
    }

    // Several targets at once: every conversion is asked for before the first answer is awaited, each
    // into a property of its own, so that the owner answers them in one go rather than one round
    // trip after another. Large answers come in pieces, each on its own property: each deletion of
    // the property asks for the next piece, and an empty piece ends the transfer.
    QList<std::optional<Target>> readAll(const QList<QByteArray> &names)
    {
        struct Pending {
            xcb_atom_t target = XCB_ATOM_NONE, property = XCB_ATOM_NONE;
            bool answered = false, incremental = false, done = false, ok = false;
            Target result;
        };
        QList<Pending> pending(names.size());
        for (qsizetype i = 0; i < names.size(); ++i) {
            Pending &p = pending[i];
            p.target = atom(names.at(i));
            p.property = atom("_QORVEL_SELECTION_" + QByteArray::number(i));
            p.result.name = names.at(i);
            xcb_delete_property(c, window, p.property);
            xcb_convert_selection(c, window, owner.clipboard, p.target, p.property, XCB_CURRENT_TIME);
        }
        const auto finish = [](Pending &p, bool ok) {
            p.done = true;
            p.ok = ok;
        };
        qsizetype open = pending.size();
        while (open > 0) {
            auto event = waitFor([&](const xcb_generic_event_t *e) {
                const uint8_t type = e->response_type & 0x7f;
                if (type == XCB_SELECTION_NOTIFY)
                    return reinterpret_cast<const xcb_selection_notify_event_t *>(e)->requestor == window;
                const auto *p = reinterpret_cast<const xcb_property_notify_event_t *>(e);
                return type == XCB_PROPERTY_NOTIFY && p->window == window && p->state == XCB_PROPERTY_NEW_VALUE;
            });
            if (!event)
                break; // the owner stopped answering: what did not come is absent
            if ((event->response_type & 0x7f) == XCB_SELECTION_NOTIFY) {
                const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(event.get());
                const auto it = std::find_if(pending.begin(), pending.end(), [&](const Pending &p) {
                    return !p.answered && p.target == notify->target;
                });
                if (it == pending.end())
                    continue;
                it->answered = true;
                auto reply = notify->property == XCB_ATOM_NONE ? nullptr : takeProperty(it->property);
                if (!reply || reply->type == XCB_ATOM_NONE) {
                    finish(*it, false);
                    --open;
                } else if (reply->type == atom("INCR")) {
                    it->incremental = true;
                    it->result.format = reply->format ? reply->format : 8;
                } else {
                    it->result.type = atomName(reply->type);
                    it->result.format = reply->format ? reply->format : 8;
                    it->result.data = QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                                                 xcb_get_property_value_length(reply.get()));
                    finish(*it, true);
                    --open;
                }
                continue;
            }
            // The next piece of a large answer; an empty one ends it.
            const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event.get());
            const auto it = std::find_if(pending.begin(), pending.end(), [&](const Pending &p) {
                return p.incremental && !p.done && p.property == notify->atom;
            });
            if (it == pending.end())
                continue;
            auto part = takeProperty(it->property);
            if (!part) {
                finish(*it, false);
                --open;
                continue;
            }
            const int length = xcb_get_property_value_length(part.get());
            if (length == 0) {
                it->result.type = atomName(part->type);
                it->result.format = part->format ? part->format : it->result.format;
                finish(*it, true);
                --open;
            } else {
                it->result.data.append(static_cast<const char *>(xcb_get_property_value(part.get())), length);
            }
        }
        QList<std::optional<Target>> results;
        for (const Pending &p : pending)
            results.append(p.ok ? std::optional<Target>(p.result) : std::nullopt);
        return results;
    }

    std::optional<Target> read(const QByteArray &name) { return readAll({name}).first(); }
};

X11ClipboardSelection::X11ClipboardSelection(const QByteArray &selection, QObject *parent)
    : QObject(parent), d(std::make_unique<State>())
{
    d->what = selection == "CLIPBOARD" ? QStringLiteral("clipboard") : QStringLiteral("primary selection");
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    int screenNumber = 0;
    d->c = openConnection(&screenNumber);
    if (!d->c)
        return;
    d->owner.c = openConnection(&screenNumber);
    if (!d->owner.c) {
        xcb_disconnect(d->c);
        d->c = nullptr;
        return;
    }
    d->window = createWindow(d->c, screenNumber);
    d->owner.window = createWindow(d->owner.c, screenNumber);
    d->owner.clipboard = d->atom(selection);
    d->owner.targets = d->atom("TARGETS");
    d->owner.timestamp = d->atom("TIMESTAMP");
    d->owner.multiple = d->atom("MULTIPLE");
    d->owner.served = [this](xcb_window_t requestor) { Q_EMIT dataServed(requestor); };
    if (::pipe(d->owner.wake) != 0)
        return;
    d->owner.thread = std::thread([owner = &d->owner] { owner->run(); });
}

X11ClipboardSelection::~X11ClipboardSelection()
{
    if (d->owner.thread.joinable()) {
        d->owner.stopping = true;
        d->owner.wakeUp();
        d->owner.thread.join();
    }
    for (int fd : d->owner.wake)
        if (fd >= 0)
            ::close(fd);
    if (d->owner.c)
        xcb_disconnect(d->owner.c);
    if (d->c)
        xcb_disconnect(d->c);
}

bool X11ClipboardSelection::isAvailable() const { return d->c != nullptr; }

unsigned X11ClipboardSelection::ownWindow() const { return d->owner.window; }

std::optional<QList<QByteArray>> X11ClipboardSelection::targets()
{
    if (!d->c)
        return std::nullopt;
    const auto answer = d->read("TARGETS");
    if (!answer || answer->format != 32)
        return std::nullopt;
    return targetNames(answer->data);
}

QList<QByteArray> X11ClipboardSelection::targetNames(const QByteArray &targetsAnswer)
{
    QList<QByteArray> names;
    if (!d->c)
        return names;
    const auto *atoms = reinterpret_cast<const xcb_atom_t *>(targetsAnswer.constData());
    for (qsizetype i = 0; i < targetsAnswer.size() / 4; ++i)
        if (atoms[i] != XCB_ATOM_NONE)
            names.append(d->atomName(atoms[i]));
    return names;
}

std::optional<X11ClipboardSelection::Target> X11ClipboardSelection::read(const QByteArray &target)
{
    if (!d->c)
        return std::nullopt;
    return d->read(target);
}

QList<std::optional<X11ClipboardSelection::Target>> X11ClipboardSelection::readAll(const QList<QByteArray> &targets)
{
    if (!d->c)
        return QList<std::optional<Target>>(targets.size());
    return d->readAll(targets);
}

bool X11ClipboardSelection::offer(const QList<QByteArray> &order, const QList<Target> &targets)
{
    if (!d->c)
        return false;
    // Handed over in one piece: a request holds at most this much.
    const qint64 largest = qint64(xcb_get_maximum_request_length(d->owner.c)) * 4 - 64;
    for (const Target &target : targets)
        if (target.data.size() > largest || (target.format != 8 && target.format != 16 && target.format != 32)
            || target.data.size() % (target.format / 8) != 0) {
            qCWarning(logCategory("TextInsertion")).noquote().nospace()
                << "The " << d->what << " could not be taken back: a type of " << target.data.size()
                << " bytes cannot be handed over in one piece";
            return false;
        }
    QList<xcb_atom_t> atoms;
    for (const QByteArray &name : order)
        atoms.append(d->atom(name));
    QHash<xcb_atom_t, Target> offered;
    QHash<xcb_atom_t, xcb_atom_t> types;
    for (const Target &target : targets) {
        offered.insert(d->atom(target.name), target);
        types.insert(d->atom(target.name), d->atom(target.type));
    }
    const std::optional<xcb_timestamp_t> time = d->serverTime();
    if (!time) {
        qCWarning(logCategory("TextInsertion")).noquote().nospace()
            << "The " << d->what << " could not be taken back: the X server gave no time";
        return false;
    }
    Owner &owner = d->owner;
    {
        const std::lock_guard lock(owner.mutex);
        owner.order = atoms;
        owner.offered = offered;
        owner.types = types;
        owner.ownTime = *time;
        owner.owning = true;
    }
    xcb_set_selection_owner(owner.c, owner.window, owner.clipboard, *time);
    XcbPtr<xcb_get_selection_owner_reply_t> current(
        xcb_get_selection_owner_reply(owner.c, xcb_get_selection_owner(owner.c, owner.clipboard), nullptr));
    owner.wakeUp();
    if (current && current->owner == owner.window)
        return true;
    {
        const std::lock_guard lock(owner.mutex);
        owner.owning = false;
        owner.offered.clear();
        owner.order.clear();
    }
    qCWarning(logCategory("TextInsertion")).noquote().nospace()
        << "The " << d->what << " could not be taken back: another program took it first";
    return false;
}

bool X11ClipboardSelection::clear()
{
    if (!d->c)
        return false;
    const std::optional<xcb_timestamp_t> time = d->serverTime();
    if (!time)
        return false;
    Owner &owner = d->owner;
    {
        const std::lock_guard lock(owner.mutex);
        owner.owning = false;
        owner.offered.clear();
        owner.order.clear();
    }
    xcb_set_selection_owner(owner.c, XCB_WINDOW_NONE, owner.clipboard, *time);
    XcbPtr<xcb_get_selection_owner_reply_t> current(
        xcb_get_selection_owner_reply(owner.c, xcb_get_selection_owner(owner.c, owner.clipboard), nullptr));
    owner.wakeUp();
    return current && current->owner == XCB_WINDOW_NONE;
}

} // namespace qorvel
