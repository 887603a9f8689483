#include "platform/linux/X11ClipboardSelectionState.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace qorvel {

namespace {

// An owner says nothing while it converts its data: GTK 3 turns an image into each of its types only
// when asked, which takes seconds a type, tens of seconds on a busy machine, one after another. Its
// silence is counted only while its program is not at work on it (stopped, or asleep without using
// the processor): such an owner is given up on after this long without a word, at once when its
// window is gone (its program has ended), and one whose program works on without handing anything
// over after `longestWorkMs`, which no conversion of a clipboard item comes near.
constexpr int silenceMs = 10000;
constexpr int longestWorkMs = 300000;
// How often a silent owner's window is looked for.
constexpr int ownerCheckMs = 250;

bool isImage(const QByteArray &name) { return name.startsWith("image/"); }

} // namespace

void X11ClipboardSelection::Reader::start()
{
    if (::pipe(wake) != 0)
        return;
    thread = std::thread([this] { run(); });
}

void X11ClipboardSelection::Reader::stop()
{
    if (!thread.joinable())
        return;
    {
        const std::lock_guard lock(mutex);
        stopping = true;
    }
    jobsWaiting.notify_all();
    const char byte = 0;
    [[maybe_unused]] const auto written = ::write(wake[1], &byte, 1);
    thread.join();
}

void X11ClipboardSelection::Reader::post(std::function<void()> job)
{
    {
        const std::lock_guard lock(mutex);
        jobs.push_back(std::move(job));
    }
    jobsWaiting.notify_one();
}

void X11ClipboardSelection::Reader::run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex);
            jobsWaiting.wait(lock, [this] { return stopping || !jobs.empty(); });
            if (jobs.empty())
                return;
            job = std::move(jobs.front());
            jobs.pop_front();
        }
        // A stopping reader still runs what was asked, each ending at once: every promise is kept.
        job();
    }
}

XcbReply<xcb_generic_event_t>
X11ClipboardSelection::Reader::waitFor(const std::function<bool(const xcb_generic_event_t *)> &wanted,
                                       QDeadlineTimer deadline, const std::function<bool()> &stillWorthIt)
{
    xcb_flush(c);
    while (true) {
        while (xcb_generic_event_t *raw = xcb_poll_for_event(c)) {
            XcbReply<xcb_generic_event_t> event(raw);
            if (wanted(event.get()))
                return event;
        }
        if (stopping || xcb_connection_has_error(c) || deadline.hasExpired())
            return nullptr;
        pollfd fds[] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {wake[0], POLLIN, 0}};
        const qint64 left = deadline.isForever() ? ownerCheckMs : qMax<qint64>(1, deadline.remainingTime());
        // A round trip of the check may read events into xcb's queue: the loop looks there first.
        if (::poll(fds, 2, int(stillWorthIt ? qMin<qint64>(left, ownerCheckMs) : qMin<qint64>(left, 60000))) == 0
            && stillWorthIt && !stillWorthIt())
            return nullptr;
    }
}

bool X11ClipboardSelection::Reader::windowExists(xcb_window_t w)
{
    xcb_generic_error_t *error = nullptr;
    XcbReply<xcb_get_window_attributes_reply_t> reply(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), &error));
    std::free(error);
    return reply != nullptr;
}

std::optional<qint64> X11ClipboardSelection::Reader::processOf(xcb_window_t owner)
{
    const uint32_t client = owner & clientBits;
    if (const auto known = ownerProcesses.constFind(client); known != ownerProcesses.constEnd())
        return *known;
    if (ownerProcesses.size() > 64)
        ownerProcesses.clear();
    const std::optional<qint64> process = X11ClientProcess::of(c, owner);
    ownerProcesses.insert(client, process);
    return process;
}

// Several targets at once: every conversion is asked for before the first answer is awaited, each
// into a property of its own, so that the owner answers them in one go rather than one round trip
// after another. Large answers come in pieces, each on its own property: each deletion of the
// property asks for the next piece, and an empty piece ends the transfer.
QList<X11ClipboardSelection::Reader::Pending>
X11ClipboardSelection::Reader::ask(const QList<QByteArray> &names, const QByteArray &propertyPrefix,
                                   xcb_window_t requestor)
{
    // Asked in the same stream as the conversions: the owner they reach.
    const xcb_get_selection_owner_cookie_t ownerCookie = xcb_get_selection_owner(c, selection);
    QList<Pending> pending(names.size());
    for (qsizetype i = 0; i < names.size(); ++i) {
        Pending &p = pending[i];
        p.requestor = requestor;
        p.target = atom(names.at(i));
        p.property = atom(propertyPrefix + QByteArray::number(i));
        p.result.name = names.at(i);
        xcb_delete_property(c, requestor, p.property);
        xcb_convert_selection(c, requestor, selection, p.target, p.property, XCB_CURRENT_TIME);
    }
    xcb_flush(c);
    XcbReply<xcb_get_selection_owner_reply_t> current(xcb_get_selection_owner_reply(c, ownerCookie, nullptr));
    for (Pending &p : pending)
        p.owner = current ? current->owner : xcb_window_t(XCB_WINDOW_NONE);
    return pending;
}

// GTK 3 hands over one large answer at a time: asked for several into one window, it finishes the
// first and never starts the others, and keeps them pending against that window. What it left
// unfinished, or what an owner never answered, is asked for again on its own, from a window of its own.
X11ClipboardSelection::Reader::Round X11ClipboardSelection::Reader::readAlone(Pending &p)
{
    const xcb_window_t alone = createSelectionWindow(c, screenNumber);
    QList<Pending> again = ask({p.result.name}, "_QORVEL_ALONE_", alone);
    const Round round = collect(again);
    xcb_destroy_window(c, alone);
    xcb_flush(c);
    const Pending &answer = again.first();
    if (answer.done) {
        p.done = true;
        p.ok = answer.ok;
        p.result = answer.result;
    }
    return round;
}

void X11ClipboardSelection::Reader::prefetch(const QList<QByteArray> &names)
{
    answerTime->store(0);
    prefetched = ask(names, "_QORVEL_PREFETCH_" + QByteArray::number(prefetches++ % 4) + '_', window);
}

X11ClipboardSelection::Reading X11ClipboardSelection::Reader::readAll(const QList<QByteArray> &names)
{
    Reading reading;
    QList<Pending> pending;
    if (auto ahead = std::exchange(prefetched, std::nullopt)) {
        const bool covers = std::all_of(names.cbegin(), names.cend(), [&](const QByteArray &name) {
            return std::any_of(ahead->cbegin(), ahead->cend(), [&](const Pending &p) { return p.result.name == name; });
        });
        if (covers)
            pending = std::move(*ahead);
    }
    Round round;
    if (pending.isEmpty()) {
        answerTime->store(0);
        // An owner converts what it is asked for in the order asked, before it answers anything
        // after it, and GTK 3 converts a large image into each of its types afresh for every request:
        // asked for all of them at once, it would convert each before handing over the first, and
        // again each one it then leaves unfinished. So the first image type goes with the rest, and
        // the other image types follow one at a time.
        QList<QByteArray> first;
        for (const QByteArray &name : names)
            if (!isImage(name) || std::none_of(first.cbegin(), first.cend(), isImage))
                first.append(name);
        pending = ask(first, "_QORVEL_SELECTION_", window);
        round = collect(pending);
        for (const QByteArray &name : names)
            if (!first.contains(name)) {
                Pending alone;
                alone.result.name = name;
                pending.append(alone);
            }
    } else {
        round = collect(pending);
    }
    // What is left is asked for again one type at a time, as long as the owner answers: one that said
    // nothing at all while its program was idle is hung, and would only be waited for again.
    for (Pending &p : pending) {
        if (round.end == Round::ownerGone || round.end == Round::stopped || !round.heard)
            break;
        if (!p.done)
            round = readAlone(p);
    }
    for (const QByteArray &name : names) {
        const auto answer = std::find_if(pending.cbegin(), pending.cend(), [&](const Pending &p) { return p.result.name == name; });
        if (answer == pending.cend() || !answer->done) {
            reading.unanswered.append(name);
            reading.answers.append(std::nullopt);
            continue;
        }
        reading.answers.append(answer->ok ? std::optional<Target>(answer->result) : std::nullopt);
        if (answer->ok && name == "TARGETS" && answer->result.format == 32) {
            const auto *values = reinterpret_cast<const xcb_atom_t *>(answer->result.data.constData());
            const qsizetype count = answer->result.data.size() / 4;
            atoms.learnNames(values, count);
            QList<QByteArray> listed;
            for (qsizetype i = 0; i < count; ++i)
                if (values[i] != XCB_ATOM_NONE)
                    listed.append(atoms.name(values[i]));
            reading.listed = listed;
        }
    }
    return reading;
}

X11ClipboardSelection::Reader::Round X11ClipboardSelection::Reader::collect(QList<Pending> &pending)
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
    // A silent owner is waited for while its program lives: one that ended answers nothing any more.
    const xcb_window_t asked = pending.isEmpty() ? xcb_window_t(XCB_WINDOW_NONE) : pending.first().owner;
    bool ownerGone = false;
    const auto ownerLives = [&] { return !(ownerGone = asked != XCB_WINDOW_NONE && !windowExists(asked)); };
    // Its program, looked at whenever it has been silent for a while: at work, its silence does not count.
    std::optional<ProcessWork> work;
    if (asked != XCB_WINDOW_NONE)
        if (const auto process = processOf(asked)) {
            work.emplace(*process);
            work->look();
        }
    // What one event asks for: the property to take, or a refusal.
    struct Step {
        Pending *pending = nullptr;
        bool answer = false; // the owner's answer (else the next piece of a large one)
        std::optional<xcb_get_property_cookie_t> cookie;
    };
    Round round;
    QDeadlineTimer silence(silenceMs);
    QDeadlineTimer working(longestWorkMs);
    while (awaited() > 0) {
        auto first = waitFor(wanted, silence, ownerLives);
        if (!first) {
            if (stopping) {
                round.end = Round::stopped;
                return round;
            }
            if (!ownerGone && silence.hasExpired() && work && !working.hasExpired()) {
                const ProcessWork::State state = work->look();
                ownerGone = state == ProcessWork::State::gone;
                if (state == ProcessWork::State::working) {
                    silence.setRemainingTime(silenceMs);
                    continue;
                }
            }
            // What did not come is absent.
            round.end = ownerGone ? Round::ownerGone : Round::silent;
            return round;
        }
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
                answerTime->store(reinterpret_cast<const xcb_property_notify_event_t *>(event.get())->time);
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
        // The owner's progress on what we asked: silence, and work without a byte, count from here.
        if (!steps.empty()) {
            round.heard = true;
            silence.setRemainingTime(silenceMs);
            working.setRemainingTime(longestWorkMs);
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
                p.result.type = atoms.name(reply->type);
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
    return round;
}

} // namespace qorvel
