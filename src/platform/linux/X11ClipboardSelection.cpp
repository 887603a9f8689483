#include "platform/linux/X11ClipboardSelection.h"
#include "platform/linux/X11ClipboardSelectionState.h"

#include "core/Logging.h"

#include <QPromise>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace qorvel {

namespace {

// The X server answers at once; the bound only keeps a broken connection from holding us.
constexpr int serverAnswerMs = 10000;

} // namespace

xcb_connection_t *openSelectionConnection(int *screenNumber)
{
    xcb_connection_t *c = xcb_connect(nullptr, screenNumber);
    if (c && xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return nullptr;
    }
    return c;
}

xcb_window_t createSelectionWindow(xcb_connection_t *c, int screenNumber)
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

xcb_atom_t X11Atoms::atom(const QByteArray &name)
{
    if (auto it = known.constFind(name); it != known.constEnd())
        return *it;
    XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr));
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    known.insert(name, value);
    return value;
}

void X11Atoms::learnNames(const xcb_atom_t *values, qsizetype count)
{
    std::vector<std::pair<xcb_atom_t, xcb_get_atom_name_cookie_t>> asked;
    for (qsizetype i = 0; i < count; ++i)
        if (values[i] != XCB_ATOM_NONE && std::find(known.cbegin(), known.cend(), values[i]) == known.cend()
            && std::none_of(asked.cbegin(), asked.cend(), [&](const auto &a) { return a.first == values[i]; }))
            asked.emplace_back(values[i], xcb_get_atom_name(c, values[i]));
    for (const auto &[value, cookie] : asked) {
        XcbReply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(c, cookie, nullptr));
        if (reply)
            known.insert(QByteArray(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get())),
                         value);
    }
}

QByteArray X11Atoms::name(xcb_atom_t value)
{
    for (auto it = known.cbegin(); it != known.cend(); ++it)
        if (*it == value)
            return it.key();
    XcbReply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, value), nullptr));
    if (!reply)
        return {};
    const QByteArray found(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
    known.insert(found, value);
    return found;
}

// The notice of our own zero-length append. Only that notice will do: an ownership request with an
// older time is ignored by the server whenever someone took the clipboard since.
std::optional<xcb_timestamp_t> X11ClipboardSelection::State::serverTime()
{
    const xcb_atom_t property = transferProperty();
    xcb_change_property(c, XCB_PROP_MODE_APPEND, window, property, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(c);
    const QDeadlineTimer deadline(serverAnswerMs);
    while (!deadline.hasExpired() && !xcb_connection_has_error(c)) {
        while (xcb_generic_event_t *raw = xcb_poll_for_event(c)) {
            XcbReply<xcb_generic_event_t> event(raw);
            const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event.get());
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && notify->window == window
                && notify->atom == property && notify->state == XCB_PROPERTY_NEW_VALUE)
                return notify->time;
        }
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&fd, 1, int(qMax<qint64>(1, deadline.remainingTime())));
    }
    return std::nullopt;
}

// The time of the latest change we know of will do (right after reading an answer, or after our own
// taking), which saves asking the server for a time; should the selection have changed hands since,
// the server ignores it and a new time is asked for.
std::optional<bool> X11ClipboardSelection::State::setOwner(xcb_window_t newOwner,
                                                           const std::function<void(xcb_timestamp_t)> &before)
{
    const auto trySet = [&](xcb_timestamp_t time) {
        before(time);
        xcb_set_selection_owner(owner.c, newOwner, owner.clipboard, time);
        XcbReply<xcb_get_selection_owner_reply_t> current(
            xcb_get_selection_owner_reply(owner.c, xcb_get_selection_owner(owner.c, owner.clipboard), nullptr));
        owner.wakeUp();
        return current && current->owner == newOwner;
    };
    if (const xcb_timestamp_t recent = answerTime.exchange(0); recent != 0 && trySet(recent)) {
        answerTime.store(recent);
        return true;
    }
    const std::optional<xcb_timestamp_t> time = serverTime();
    if (!time)
        return std::nullopt;
    const bool taken = trySet(*time);
    if (taken)
        answerTime.store(*time);
    return taken;
}

X11ClipboardSelection::X11ClipboardSelection(const QByteArray &selection, QObject *parent)
    : QObject(parent), d(std::make_unique<State>())
{
    d->what = selection == "CLIPBOARD" ? QStringLiteral("clipboard") : QStringLiteral("primary selection");
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    int &screenNumber = d->screenNumber;
    d->c = openSelectionConnection(&screenNumber);
    Reader &reader = d->reader;
    reader.c = d->c ? openSelectionConnection(&reader.screenNumber) : nullptr;
    if (!d->c || !reader.c || !d->owner.open()) {
        if (reader.c)
            xcb_disconnect(std::exchange(reader.c, nullptr));
        if (d->c)
            xcb_disconnect(std::exchange(d->c, nullptr));
        return;
    }
    d->atoms.c = d->c;
    reader.atoms.c = reader.c;
    d->window = createSelectionWindow(d->c, screenNumber);
    reader.window = createSelectionWindow(reader.c, reader.screenNumber);
    reader.selection = reader.atom(selection);
    reader.answerTime = &d->answerTime;
    reader.clientBits = ~xcb_get_setup(reader.c)->resource_id_mask;
    d->owner.window = createSelectionWindow(d->owner.c, screenNumber);
    d->owner.clipboard = d->atom(selection);
    d->owner.targets = d->atom("TARGETS");
    d->owner.timestamp = d->atom("TIMESTAMP");
    d->owner.multiple = d->atom("MULTIPLE");
    d->owner.incr = d->atom("INCR");
    // Less room for the request's own header.
    d->owner.largest = qsizetype(xcb_get_maximum_request_length(d->owner.c)) * 4 - 64;
    d->owner.served = [this](xcb_window_t requestor, const QByteArray &target, bool servedClient) {
        Q_EMIT dataServed(requestor, target, servedClient);
    };
    d->owner.clientBits = ~xcb_get_setup(d->owner.c)->resource_id_mask;
    d->owner.start();
    reader.start();
}

X11ClipboardSelection::~X11ClipboardSelection()
{
    d->reader.stop();
    d->owner.stop();
    for (int fd : d->reader.wake)
        if (fd >= 0)
            ::close(fd);
    if (d->reader.c)
        xcb_disconnect(d->reader.c);
    if (d->c)
        xcb_disconnect(d->c);
}

bool X11ClipboardSelection::isAvailable() const { return d->c != nullptr; }

unsigned X11ClipboardSelection::ownWindow() const { return d->owner.window; }

quint32 X11ClipboardSelection::clientOf(quint32 window) const { return window & d->owner.clientBits; }

QFuture<X11ClipboardSelection::Reading> X11ClipboardSelection::readAll(const QList<QByteArray> &targets)
{
    auto promise = std::make_shared<QPromise<Reading>>();
    QFuture<Reading> future = promise->future();
    promise->start();
    if (!d->c || !d->reader.thread.joinable()) {
        promise->addResult(Reading{QList<std::optional<Target>>(targets.size()), targets, std::nullopt});
        promise->finish();
        return future;
    }
    d->reader.post([reader = &d->reader, targets, promise] {
        promise->addResult(reader->stopping
                               ? Reading{QList<std::optional<Target>>(targets.size()), targets, std::nullopt}
                               : reader->readAll(targets));
        promise->finish();
    });
    return future;
}

void X11ClipboardSelection::prefetch(const QList<QByteArray> &targets)
{
    if (d->c && d->reader.thread.joinable())
        d->reader.post([reader = &d->reader, targets] {
            if (!reader->stopping)
                reader->prefetch(targets);
        });
}

void X11ClipboardSelection::dropPrefetch()
{
    if (d->c && d->reader.thread.joinable())
        d->reader.post([reader = &d->reader] { reader->prefetched.reset(); });
}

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
    dropPrefetch();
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
    dropPrefetch();
    Owner &owner = d->owner;
    return d->setOwner(XCB_WINDOW_NONE, [&](xcb_timestamp_t) {
               const std::lock_guard lock(owner.mutex);
               owner.drop();
           }) == true;
}

QFuture<bool> X11ClipboardSelection::handOverToManager()
{
    auto promise = std::make_shared<QPromise<bool>>();
    QFuture<bool> future = promise->future();
    promise->start();
    const auto tell = [promise](bool saved) {
        promise->addResult(saved);
        promise->finish();
    };
    Owner &owner = d->owner;
    if (!d->c) {
        tell(false);
        return future;
    }
    const xcb_atom_t manager = d->atom("CLIPBOARD_MANAGER");
    XcbReply<xcb_get_selection_owner_reply_t> current(
        xcb_get_selection_owner_reply(owner.c, xcb_get_selection_owner(owner.c, manager), nullptr));
    // The targets to save, named in a property of our window as the convention allows: the data
    // targets we list, without the meta-targets.
    QList<xcb_atom_t> saved;
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    {
        const std::lock_guard lock(owner.mutex);
        if (!owner.owning || !current || current->owner == XCB_WINDOW_NONE) {
            tell(false);
            return future;
        }
        for (const xcb_atom_t target : std::as_const(owner.offer.order))
            if (owner.offer.offered.contains(target))
                saved.append(target);
        time = owner.ownTime;
        owner.clipboardManager = manager;
        owner.handedOver = tell;
    }
    const xcb_atom_t property = d->atom("_QORVEL_SAVE_TARGETS");
    xcb_change_property(owner.c, XCB_PROP_MODE_REPLACE, owner.window, property, XCB_ATOM_ATOM, 32,
                        uint32_t(saved.size()), saved.constData());
    // The manager's reads are answered on the owner's thread meanwhile, as any other program's are.
    xcb_convert_selection(owner.c, owner.window, manager, d->atom("SAVE_TARGETS"), property, time);
    xcb_flush(owner.c);
    owner.wakeUp();
    qCInfo(logCategory("TextInsertion")).noquote() << "The" << d->what << "is handed to the clipboard manager";
    return future;
}

bool X11ClipboardSelection::serveClient(quint32 window, const QList<QByteArray> &order, const QList<Target> &targets)
{
    if (!d->c || !std::all_of(targets.cbegin(), targets.cend(), fitsItsFormat))
        return false;
    Owner::Offer list = d->offerOf(order, targets);
    Owner &owner = d->owner;
    // Whatever the user did up to now is behind us: only what comes after ends the serving.
    owner.sync();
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

bool X11ClipboardSelection::isServingClient() const
{
    const std::lock_guard lock(d->owner.mutex);
    return d->owner.clientOffer.has_value();
}

quint64 X11ClipboardSelection::userActionMark()
{
    if (!d->c)
        return 0;
    d->owner.sync();
    const std::lock_guard lock(d->owner.mutex);
    return d->owner.actionCount;
}

bool X11ClipboardSelection::userActedSince(quint64 mark, quint32 window, UserAction action)
{
    if (!d->c)
        return false;
    d->owner.sync();
    const std::lock_guard lock(d->owner.mutex);
    return d->owner.actedSince(mark, window & d->owner.clientBits, action);
}

} // namespace qorvel
