#include "platform/linux/X11ClipboardSelection.h"
#include "platform/linux/XcbReply.h"
#include "platform/linux/X11ClipboardSelectionOwner.h"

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
#include <utility>
#include <vector>

namespace qorvel {

namespace {

constexpr int answerTimeoutMs = 1000;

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

// The reading side, on the main thread.
struct X11ClipboardSelection::State {
    QString what; // the selection as the log names it
    xcb_connection_t *c = nullptr;
    int screenNumber = 0;
    xcb_window_t window = XCB_WINDOW_NONE;
    QHash<QByteArray, xcb_atom_t> atoms;
    Owner owner;
    // The latest server time at which the selection was known to change hands: the time of the
    // owner's latest answer to us (the selection was its own then), or of our own latest taking.
    std::optional<xcb_timestamp_t> answerTime;

    xcb_atom_t atom(const QByteArray &name)
    {
        if (auto it = atoms.constFind(name); it != atoms.constEnd())
            return *it;
        XcbReply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr));
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        atoms.insert(name, value);
        return value;
    }

    // Learns the names of several atoms in one round trip.
    void learnNames(const xcb_atom_t *values, qsizetype count)
    {
        std::vector<std::pair<xcb_atom_t, xcb_get_atom_name_cookie_t>> asked;
        for (qsizetype i = 0; i < count; ++i)
            if (values[i] != XCB_ATOM_NONE && std::find(atoms.cbegin(), atoms.cend(), values[i]) == atoms.cend()
                && std::none_of(asked.cbegin(), asked.cend(), [&](const auto &a) { return a.first == values[i]; }))
                asked.emplace_back(values[i], xcb_get_atom_name(c, values[i]));
        for (const auto &[value, cookie] : asked) {
            XcbReply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(c, cookie, nullptr));
            if (reply)
                atoms.insert(QByteArray(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get())),
                             value);
        }
    }

    QByteArray atomName(xcb_atom_t value)
    {
        for (auto it = atoms.cbegin(); it != atoms.cend(); ++it)
            if (*it == value)
                return it.key();
        XcbReply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, value), nullptr));
        if (!reply)
            return {};
        const QByteArray name(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
        atoms.insert(name, value);
        return name;
    }

    xcb_atom_t transferProperty() { return atom("_QORVEL_SELECTION"); }

    // Waits for an event on the reading connection that `wanted` accepts; others are dropped.
    XcbReply<xcb_generic_event_t> waitFor(const std::function<bool(const xcb_generic_event_t *)> &wanted)
    {
        QDeadlineTimer deadline(answerTimeoutMs);
        xcb_flush(c);
        while (true) {
            while (xcb_generic_event_t *raw = xcb_poll_for_event(c)) {
                XcbReply<xcb_generic_event_t> event(raw);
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

    // Reads and deletes one of our windows' properties; the deletion asks for a large answer's next piece.
    xcb_get_property_cookie_t requestProperty(xcb_window_t requestor, xcb_atom_t property)
    {
        return xcb_get_property(c, 1, requestor, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0x1fffffff);
    }

    // Makes `newOwner` (none: nobody) the owner with a server time, as the conventions ask. The time of
    // the latest change we know of will do (right after reading an answer, or after our own taking),
    // which saves asking the server for a time; should the selection have changed hands since, the
    // server ignores it and a new time is asked for. `before` runs first with the time used. Absent
    // when the server gave no time.
    std::optional<bool> setOwner(xcb_window_t newOwner, const std::function<void(xcb_timestamp_t)> &before)
    {
        const auto trySet = [&](xcb_timestamp_t time) {
            before(time);
            xcb_set_selection_owner(owner.c, newOwner, owner.clipboard, time);
            XcbReply<xcb_get_selection_owner_reply_t> current(
                xcb_get_selection_owner_reply(owner.c, xcb_get_selection_owner(owner.c, owner.clipboard), nullptr));
            owner.wakeUp();
            return current && current->owner == newOwner;
        };
        if (const auto recent = std::exchange(answerTime, std::nullopt); recent && trySet(*recent)) {
            answerTime = recent;
            return true;
        }
        const std::optional<xcb_timestamp_t> time = serverTime();
        if (!time)
            return std::nullopt;
        const bool taken = trySet(*time);
        if (taken)
            answerTime = time;
        return taken;
    }

    // Several targets at once: every conversion is asked for before the first answer is awaited, each
    // into a property of its own, so that the owner answers them in one go rather than one round
    // trip after another. Large answers come in pieces, each on its own property: each deletion of
    // the property asks for the next piece, and an empty piece ends the transfer.
    struct Pending {
        xcb_window_t requestor = XCB_WINDOW_NONE;
        xcb_atom_t target = XCB_ATOM_NONE, property = XCB_ATOM_NONE;
        bool answered = false, incremental = false, done = false, ok = false;
        // A large answer: a piece of it arrived; or none did while another one was handed over whole.
        bool progressed = false, stalled = false;
        Target result;
    };
    // Conversions asked for ahead of their reading, and how many have been asked so far (each round
    // answers into properties of its own, so a late answer to a dropped round is never taken).
    std::optional<QList<Pending>> prefetched;
    quint64 prefetches = 0;

    QList<Pending> ask(const QList<QByteArray> &names, const QByteArray &propertyPrefix)
    {
        return ask(names, propertyPrefix, window);
    }
    QList<Pending> ask(const QList<QByteArray> &names, const QByteArray &propertyPrefix, xcb_window_t requestor)
    {
        QList<Pending> pending(names.size());
        for (qsizetype i = 0; i < names.size(); ++i) {
            Pending &p = pending[i];
            p.requestor = requestor;
            p.target = atom(names.at(i));
            p.property = atom(propertyPrefix + QByteArray::number(i));
            p.result.name = names.at(i);
            xcb_delete_property(c, requestor, p.property);
            xcb_convert_selection(c, requestor, owner.clipboard, p.target, p.property, XCB_CURRENT_TIME);
        }
        xcb_flush(c);
        return pending;
    }

    // GTK 3 hands over one large answer at a time: asked for several into one window, it finishes the
    // first and never starts the others, and keeps them pending against that window. What it left
    // unfinished is asked for again on its own, from a window of its own.
    void readAlone(Pending &p)
    {
        const xcb_window_t alone = createWindow(c, screenNumber);
        QList<Pending> again = ask({p.result.name}, "_QORVEL_ALONE_", alone);
        collect(again);
        xcb_destroy_window(c, alone);
        xcb_flush(c);
        const Pending &answer = again.first();
        if (!answer.done)
            return;
        p.done = true;
        p.ok = answer.ok;
        p.result = answer.result;
    }

    void prefetch(const QList<QByteArray> &names)
    {
        answerTime.reset();
        prefetched = ask(names, "_QORVEL_PREFETCH_" + QByteArray::number(prefetches++ % 4) + '_');
    }

    QList<std::optional<Target>> readAll(const QList<QByteArray> &names, QList<QByteArray> *unanswered)
    {
        QList<Pending> pending;
        bool inOrder = false;
        if (auto ahead = std::exchange(prefetched, std::nullopt)) {
            const bool covers = std::all_of(names.cbegin(), names.cend(), [&](const QByteArray &name) {
                return std::any_of(ahead->cbegin(), ahead->cend(), [&](const Pending &p) { return p.result.name == name; });
            });
            if (covers)
                pending = std::move(*ahead);
        }
        if (pending.isEmpty()) {
            answerTime.reset();
            pending = ask(names, "_QORVEL_SELECTION_");
            inOrder = true;
        }
        collect(pending);
        for (Pending &p : pending)
            if (p.incremental && !p.done)
                readAlone(p);
        QList<std::optional<Target>> results;
        for (qsizetype i = 0; i < names.size(); ++i) {
            const Pending *answer = &pending.at(i);
            if (!inOrder) {
                const QByteArray &name = names.at(i);
                answer = &*std::find_if(pending.cbegin(), pending.cend(), [&](const Pending &p) { return p.result.name == name; });
            }
            results.append(answer->ok ? std::optional<Target>(answer->result) : std::nullopt);
            if (!answer->done && unanswered)
                unanswered->append(answer->result.name);
        }
        return results;
    }

    void collect(QList<Pending> &pending)
    {
        const auto finish = [](Pending &p, bool ok) {
            p.done = true;
            p.ok = ok;
        };
        QList<xcb_window_t> requestors;
        for (const Pending &p : std::as_const(pending))
            if (!requestors.contains(p.requestor))
                requestors.append(p.requestor);
        const auto wanted = [&requestors](const xcb_generic_event_t *e) {
            const uint8_t type = e->response_type & 0x7f;
            if (type == XCB_SELECTION_NOTIFY)
                return requestors.contains(reinterpret_cast<const xcb_selection_notify_event_t *>(e)->requestor);
            const auto *p = reinterpret_cast<const xcb_property_notify_event_t *>(e);
            return type == XCB_PROPERTY_NOTIFY && requestors.contains(p->window) && p->state == XCB_PROPERTY_NEW_VALUE;
        };
        // Answers still to come, apart from large ones that look abandoned.
        const auto awaited = [&pending] {
            return std::count_if(pending.cbegin(), pending.cend(), [](const Pending &p) { return !p.done && !p.stalled; });
        };
        // What one event asks for: the property to take, or a refusal.
        struct Step {
            Pending *pending = nullptr;
            bool answer = false; // the owner's answer (else the next piece of a large one)
            std::optional<xcb_get_property_cookie_t> cookie;
        };
        while (awaited() > 0) {
            auto first = waitFor(wanted);
            if (!first)
                break; // the owner stopped answering: what did not come is absent
            // Every answer already here is taken in one round trip, not one after another.
            std::vector<XcbReply<xcb_generic_event_t>> events;
            events.push_back(std::move(first));
            while (xcb_generic_event_t *raw = xcb_poll_for_event(c)) {
                XcbReply<xcb_generic_event_t> event(raw);
                if (wanted(event.get()))
                    events.push_back(std::move(event));
            }
            std::vector<Step> steps;
            for (const auto &event : events) {
                if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY)
                    answerTime = reinterpret_cast<const xcb_property_notify_event_t *>(event.get())->time;
                Step step;
                if ((event->response_type & 0x7f) == XCB_SELECTION_NOTIFY) {
                    const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(event.get());
                    const auto it = std::find_if(pending.begin(), pending.end(), [&](const Pending &p) {
                        return !p.answered && p.requestor == notify->requestor && p.target == notify->target
                            && (notify->property == XCB_ATOM_NONE || notify->property == p.property);
                    });
                    if (it == pending.end())
                        continue;
                    it->answered = true;
                    step = {&*it, true, std::nullopt};
                    if (notify->property != XCB_ATOM_NONE)
                        step.cookie = requestProperty(it->requestor, it->property);
                } else {
                    // The next piece of a large answer.
                    const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event.get());
                    const auto it = std::find_if(pending.begin(), pending.end(), [&](const Pending &p) {
                        return p.incremental && !p.done && p.requestor == notify->window && p.property == notify->atom;
                    });
                    if (it == pending.end())
                        continue;
                    step = {&*it, false, requestProperty(it->requestor, it->property)};
                }
                steps.push_back(step);
            }
            for (const Step &step : steps) {
                Pending &p = *step.pending;
                if (p.done) {
                    if (step.cookie)
                        xcb_discard_reply(c, step.cookie->sequence);
                    continue;
                }
                XcbReply<xcb_get_property_reply_t> reply(step.cookie ? xcb_get_property_reply(c, *step.cookie, nullptr)
                                                                   : nullptr);
                if (!reply || (step.answer && reply->type == XCB_ATOM_NONE)) {
                    finish(p, false);
                    continue;
                }
                const char *bytes = static_cast<const char *>(xcb_get_property_value(reply.get()));
                const int length = xcb_get_property_value_length(reply.get());
                if (step.answer && reply->type == atom("INCR")) {
                    p.incremental = true;
                    p.result.format = reply->format ? reply->format : 8;
                } else if (step.answer || length == 0) {
                    // A whole answer, or the empty piece that ends a large one.
                    p.result.type = atomName(reply->type);
                    p.result.format = reply->format ? reply->format : (step.answer ? 8 : p.result.format);
                    if (step.answer)
                        p.result.data = QByteArray(bytes, length);
                    finish(p, true);
                    // Not one piece of another large answer came meanwhile: the owner hands them over
                    // one at a time, and has given those up.
                    if (p.incremental)
                        for (Pending &other : pending)
                            if (other.incremental && !other.done && !other.progressed)
                                other.stalled = true;
                } else {
                    p.result.data.append(bytes, length);
                    p.progressed = true;
                    p.stalled = false;
                }
            }
        }
    }

    std::optional<Target> read(const QByteArray &name) { return readAll({name}, nullptr).first(); }

    Owner::Offer offerOf(const QList<QByteArray> &order, const QList<Target> &targets);
};

X11ClipboardSelection::X11ClipboardSelection(const QByteArray &selection, QObject *parent)
    : QObject(parent), d(std::make_unique<State>())
{
    d->what = selection == "CLIPBOARD" ? QStringLiteral("clipboard") : QStringLiteral("primary selection");
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    int &screenNumber = d->screenNumber;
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
    d->owner.incr = d->atom("INCR");
    // Less room for the request's own header.
    d->owner.largest = qsizetype(xcb_get_maximum_request_length(d->owner.c)) * 4 - 64;
    d->owner.served = [this](xcb_window_t requestor, const QByteArray &target) { Q_EMIT dataServed(requestor, target); };
    d->owner.clientBits = ~xcb_get_setup(d->owner.c)->resource_id_mask;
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
    d->learnNames(atoms, targetsAnswer.size() / 4);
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

QList<std::optional<X11ClipboardSelection::Target>> X11ClipboardSelection::readAll(const QList<QByteArray> &targets,
                                                                                     QList<QByteArray> *unanswered)
{
    if (!d->c) {
        if (unanswered)
            unanswered->append(targets);
        return QList<std::optional<Target>>(targets.size());
    }
    return d->readAll(targets, unanswered);
}

void X11ClipboardSelection::prefetch(const QList<QByteArray> &targets)
{
    if (d->c)
        d->prefetch(targets);
}

void X11ClipboardSelection::dropPrefetch() { d->prefetched.reset(); }

namespace {

bool fitsItsFormat(const X11ClipboardSelection::Target &target)
{
    return (target.format == 8 || target.format == 16 || target.format == 32)
        && target.data.size() % (target.format / 8) == 0;
}

} // namespace

X11ClipboardSelection::Owner::Offer X11ClipboardSelection::State::offerOf(const QList<QByteArray> &order,
                                                                          const QList<Target> &targets)
{
    Owner::Offer offer;
    for (const QByteArray &name : order)
        offer.order.append(atom(name));
    for (const Target &target : targets) {
        offer.offered.insert(atom(target.name), target);
        offer.types.insert(atom(target.name), atom(target.type));
    }
    return offer;
}

bool X11ClipboardSelection::offer(const QList<QByteArray> &order, const QList<Target> &targets)
{
    if (!d->c)
        return false;
    d->prefetched.reset();
    for (const Target &target : targets)
        if (!fitsItsFormat(target)) {
            qCWarning(logCategory("TextInsertion")).noquote().nospace()
                << "The " << d->what << " could not be taken back: type " << target.name << " has items of "
                << target.format << " bits";
            return false;
        }
    Owner::Offer list = d->offerOf(order, targets);
    Owner &owner = d->owner;
    // Called once per attempt: the list is copied, not moved.
    const std::optional<bool> owned = d->setOwner(owner.window, [&](xcb_timestamp_t time) {
        const std::lock_guard lock(owner.mutex);
        owner.offer = list;
        owner.clientOffer.reset();
        owner.ownTime = time;
        owner.owning = true;
    });
    if (owned == true)
        return true;
    {
        const std::lock_guard lock(owner.mutex);
        owner.drop();
    }
    qCWarning(logCategory("TextInsertion")).noquote().nospace()
        << "The " << d->what << " could not be taken back: "
        << (owned ? "another program took it first" : "the X server gave no time");
    return false;
}

bool X11ClipboardSelection::clear()
{
    if (!d->c)
        return false;
    d->prefetched.reset();
    Owner &owner = d->owner;
    return d->setOwner(XCB_WINDOW_NONE, [&](xcb_timestamp_t) {
               const std::lock_guard lock(owner.mutex);
               owner.drop();
           }) == true;
}

bool X11ClipboardSelection::serveClient(quint32 window, const QList<QByteArray> &order, const QList<Target> &targets)
{
    if (!d->c || !std::all_of(targets.cbegin(), targets.cend(), fitsItsFormat))
        return false;
    Owner::Offer list = d->offerOf(order, targets);
    Owner &owner = d->owner;
    const std::lock_guard lock(owner.mutex);
    if (!owner.owning)
        return false;
    owner.clientOffer = std::move(list);
    owner.servedClient = window & owner.clientBits;
    return true;
}

void X11ClipboardSelection::endServingClient()
{
    const std::lock_guard lock(d->owner.mutex);
    d->owner.clientOffer.reset();
}

} // namespace qorvel
