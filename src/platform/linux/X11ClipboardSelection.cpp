#include "platform/linux/X11ClipboardSelection.h"
#include "platform/linux/X11ClipboardSelectionState.h"

#include "core/Logging.h"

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

xcb_atom_t X11ClipboardSelection::State::atom(const QByteArray &name)
{
    if (auto it = atoms.constFind(name); it != atoms.constEnd())
        return *it;
    XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr));
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    atoms.insert(name, value);
    return value;
}

void X11ClipboardSelection::State::learnNames(const xcb_atom_t *values, qsizetype count)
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

QByteArray X11ClipboardSelection::State::atomName(xcb_atom_t value)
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

// The notice of our own zero-length append. Only that notice will do: reading the clipboard leaves
// deletion notices of other properties on this window behind, and an ownership request with their
// older time is ignored by the server whenever someone took the clipboard since.
std::optional<xcb_timestamp_t> X11ClipboardSelection::State::serverTime()
{
    const xcb_atom_t property = transferProperty();
    xcb_change_property(c, XCB_PROP_MODE_APPEND, window, property, XCB_ATOM_STRING, 8, 0, nullptr);
    auto event = waitFor(
        [this, property](const xcb_generic_event_t *e) {
            const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(e);
            return (e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && notify->window == window
                && notify->atom == property && notify->state == XCB_PROPERTY_NEW_VALUE;
        },
        QDeadlineTimer(serverAnswerMs));
    if (!event)
        return std::nullopt;
    return reinterpret_cast<const xcb_property_notify_event_t *>(event.get())->time;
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

X11ClipboardSelection::X11ClipboardSelection(const QByteArray &selection, QObject *parent)
    : QObject(parent), d(std::make_unique<State>())
{
    d->what = selection == "CLIPBOARD" ? QStringLiteral("clipboard") : QStringLiteral("primary selection");
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    int &screenNumber = d->screenNumber;
    d->c = openSelectionConnection(&screenNumber);
    if (!d->c)
        return;
    d->owner.c = openSelectionConnection(&screenNumber);
    if (!d->owner.c) {
        xcb_disconnect(d->c);
        d->c = nullptr;
        return;
    }
    d->window = createSelectionWindow(d->c, screenNumber);
    d->owner.window = createSelectionWindow(d->owner.c, screenNumber);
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

std::optional<QList<QByteArray>> X11ClipboardSelection::targets(bool *unanswered)
{
    if (unanswered)
        *unanswered = false;
    if (!d->c)
        return std::nullopt;
    QList<QByteArray> silent;
    const auto answer = d->readAll({QByteArrayLiteral("TARGETS")}, &silent).first();
    if (unanswered)
        *unanswered = !silent.isEmpty();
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
