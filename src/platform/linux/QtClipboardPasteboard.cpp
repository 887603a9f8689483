#include "platform/Pasteboard.h"
#include "platform/linux/LinuxAdapters.h"
#include "platform/linux/XcbReply.h"

#include "core/Logging.h"
#include "platform/linux/X11ClipboardSelection.h"
#include "platform/linux/X11ClipboardTargets.h"
#include "platform/linux/X11ReadTargets.h"

#include <QAbstractNativeEventFilter>
#include <QCoroFuture>
#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>

#include <xcb/xcb.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace qorvel {

using namespace X11ClipboardTargets;

namespace {

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// One X selection through QClipboard: CLIPBOARD (the clipboard), or PRIMARY (what terminals paste on
// Shift+Insert). Qt learns of foreign owners through XFixes selection events and reports every change
// of owner, ours included, through QClipboard::changed; each one moves the count. Another program's
// item is read target by target on our own connection, so that it can be offered again exactly as it
// was (Qt would add text targets of its own, a lossy Latin-1 STRING among them), and our own items are
// offered there too, with the server's time.
class QtClipboardPasteboard final : public Pasteboard, public QAbstractNativeEventFilter {
public:
    QtClipboardPasteboard(QClipboard::Mode mode, QObject *parent) : Pasteboard(parent), m_mode(mode)
    {
        const char *selection = mode == QClipboard::Clipboard ? "CLIPBOARD" : "PRIMARY";
        QClipboard *clipboard = QGuiApplication::clipboard();
        QObject::connect(clipboard, &QClipboard::changed, this, [this](QClipboard::Mode changedMode) {
            if (changedMode != m_mode)
                return;
            // Our exact offer, or our emptying of the selection, was counted when it was made.
            const xcb_window_t owner = selectionOwner();
            if (m_raw && owner == m_raw->ownWindow())
                return;
            if (std::exchange(m_clearedByUs, false) && owner == XCB_WINDOW_NONE)
                return;
            ++m_changeCount;
            // The answer to our copy: its types and text are asked for at once, so that they are here
            // by the time it is read. Answers asked for ahead belong to the owner they were asked of
            // (the notice of our own sentinel may come after it was taken, and tells of that owner).
            if (m_raw) {
                if (owner != m_prefetchedOwner)
                    m_raw->dropPrefetch();
                if (std::exchange(m_awaitingCopy, false) && owner != XCB_WINDOW_NONE) {
                    m_raw->prefetch({QByteArrayLiteral("TARGETS"), QByteArrayLiteral("UTF8_STRING")});
                    m_prefetchedOwner = owner;
                }
            }
            Q_EMIT changed();
        });
        if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
            if (xcb_connection_t *connection = x11->connection()) {
                m_connection = connection;
                m_raw = new X11ClipboardSelection(selection, this);
                QObject::connect(
                    m_raw, &X11ClipboardSelection::dataServed, this,
                    [this](quint32 requestor, const QByteArray &target, bool servedItem) {
                        Q_EMIT dataRequested(mimeTypeOf(target), isFocusedClient(requestor), m_raw->clientOf(requestor),
                                             servedItem);
                    },
                    Qt::QueuedConnection);
                m_activeWindowAtom = internAtom(connection, "_NET_ACTIVE_WINDOW");
                m_selectionAtom = internAtom(connection, selection);
                m_metaTargets = {internAtom(connection, "TARGETS"), internAtom(connection, "TIMESTAMP"),
                                 internAtom(connection, "MULTIPLE")};
                qGuiApp->installNativeEventFilter(this);
            }
        }
    }

    ~QtClipboardPasteboard() override
    {
        if (qGuiApp)
            qGuiApp->removeNativeEventFilter(this);
    }

    qint64 changeCount() const override { return m_changeCount; }

    // ---- Reading: another program's item target by target on the selection's reading thread, which
    // its owner may keep waiting for minutes; our own items from memory.

    QCoro::Task<std::optional<QStringList>> readListedTypes() override
    {
        const Holder holder = this->holder();
        if (holder.kind == Holder::nobody)
            co_return QStringList();
        if (holder.kind == Holder::raw)
            co_return namesOf(m_rawOffered);
        if (holder.kind == Holder::qt)
            co_return qtFormats();
        QPointer<QtClipboardPasteboard> self(this);
        const TargetsAnswer answer = co_await foreignTargets(holder.window);
        if (!self)
            co_return std::nullopt;
        if (answer.targets)
            co_return typeNames(*answer.targets);
        // Refused: the item has no types to read; never answered: nothing of it can be read.
        if (answer.unanswered)
            co_return std::nullopt;
        co_return QStringList();
    }

    QCoro::Task<PasteboardReading> readValues(QStringList types) override
    {
        PasteboardReading reading;
        const Holder holder = this->holder();
        if (holder.kind == Holder::nobody)
            co_return reading;
        if (holder.kind != Holder::foreign) {
            for (const QString &type : std::as_const(types))
                if (auto bytes = ownData(type))
                    reading.values.append({type, *bytes});
            co_return reading;
        }
        // The owner's TARGETS answer is asked for with the data: the list the data is offered again
        // under, told by the same owner in the same reading.
        QStringList asked;
        QList<QByteArray> names{QByteArrayLiteral("TARGETS")};
        for (const QString &type : std::as_const(types))
            if (!isMetaType(type)) {
                asked.append(type);
                names.append(type.toLatin1());
            }
        QPointer<QtClipboardPasteboard> self(this);
        QFuture<X11ClipboardSelection::Reading> pending = m_raw->readAll(names);
        const X11ClipboardSelection::Reading answers = co_await pending;
        if (!self)
            co_return reading;
        for (const QByteArray &name : answers.unanswered)
            if (name != "TARGETS")
                reading.unanswered.append(QString::fromLatin1(name));
        if (!reading.unanswered.isEmpty())
            qCWarning(logCategory("TextInsertion")).nospace()
                << "The clipboard's owner did not hand over " << reading.unanswered.size() << " of its "
                << asked.size() << " types";
        const QList<QByteArray> ownersTargets = answers.listed.value_or(QList<QByteArray>());
        for (qsizetype i = 0; i < asked.size(); ++i)
            if (const auto &target = answers.answers.at(i + 1)) {
                m_reads.note(asked.at(i), *target, ownersTargets);
                reading.values.append({asked.at(i), target->data});
            }
        co_return reading;
    }

    // One type alone: its owner's list is not needed for data that is not offered again, and a Qt
    // owner answers TARGETS by interning each of its types with the X server, a round trip each.
    QCoro::Task<std::optional<QByteArray>> readData(QString type) override
    {
        const Holder holder = this->holder();
        if (holder.kind != Holder::foreign || isMetaType(type))
            co_return co_await Pasteboard::readData(type);
        QPointer<QtClipboardPasteboard> self(this);
        const QList<QByteArray> asked{type.toLatin1()};
        QFuture<X11ClipboardSelection::Reading> pending = m_raw->readAll(asked);
        const X11ClipboardSelection::Reading answer = co_await pending;
        if (!self || !answer.answers.first())
            co_return std::nullopt;
        co_return answer.answers.first()->data;
    }

    QCoro::Task<std::optional<QString>> readString() override
    {
        const Holder holder = this->holder();
        if (holder.kind == Holder::nobody)
            co_return std::nullopt;
        if (holder.kind != Holder::foreign)
            co_return ownString();
        QPointer<QtClipboardPasteboard> self(this);
        const TargetsAnswer answer = co_await foreignTargets(holder.window);
        if (!self || !answer.targets)
            co_return std::nullopt;
        for (const char *name : {"UTF8_STRING", "text/plain;charset=utf-8", "STRING"}) {
            if (!answer.targets->contains(QByteArray(name)))
                continue;
            const QList<QByteArray> asked{QByteArray(name)};
            QFuture<X11ClipboardSelection::Reading> pending = m_raw->readAll(asked);

            const X11ClipboardSelection::Reading text = co_await pending;
            const auto &target = text.answers.first();
            if (!target || target->format != 8)
                co_return std::nullopt;
            co_return decodedText(name, target->data);
        }
        co_return std::nullopt;
    }

    // Right after a Copy the target owns the clipboard: its TARGETS and its UTF-8 text are asked for
    // together, one wait for the target instead of two.
    QCoro::Task<TypesAndText> readTypesAndText() override
    {
        const Holder holder = this->holder();
        if (holder.kind != Holder::foreign)
            co_return co_await Pasteboard::readTypesAndText();
        const qint64 change = m_changeCount;
        QPointer<QtClipboardPasteboard> self(this);
        const QList<QByteArray> asked{QByteArrayLiteral("TARGETS"), QByteArrayLiteral("UTF8_STRING")};
        QFuture<X11ClipboardSelection::Reading> pending = m_raw->readAll(asked);

        const X11ClipboardSelection::Reading answers = co_await pending;
        if (!self)
            co_return TypesAndText{};
        if (!answers.listed)
            co_return co_await Pasteboard::readTypesAndText();
        m_knownTargets = *answers.listed;
        m_knownTargetsUnanswered = false;
        m_knownTargetsOwner = holder.window;
        m_knownTargetsChange = change;
        TypesAndText item;
        item.types = typeNames(*answers.listed);
        const auto &utf8 = answers.answers.at(1);
        if (utf8 && utf8->format == 8 && answers.listed->contains(QByteArrayLiteral("UTF8_STRING")))
            item.text = decodedText("UTF8_STRING", utf8->data);
        else
            item.text = co_await readString();
        co_return item;
    }

    // UTF-8 text alone: one request to the owner instead of two, its types asked only when it has none.
    QCoro::Task<std::optional<QString>> readStringAlone() override
    {
        const Holder holder = this->holder();
        if (holder.kind != Holder::foreign)
            co_return co_await readString();
        QPointer<QtClipboardPasteboard> self(this);
        const QList<QByteArray> asked{QByteArrayLiteral("UTF8_STRING")};
        QFuture<X11ClipboardSelection::Reading> pending = m_raw->readAll(asked);

        const X11ClipboardSelection::Reading answer = co_await pending;
        if (!self)
            co_return std::nullopt;
        const auto &utf8 = answer.answers.first();
        if (utf8 && utf8->format == 8)
            co_return decodedText("UTF8_STRING", utf8->data);
        co_return co_await readString();
    }

    QCoro::Task<std::optional<QString>> readFocusedSelection() override
    {
        if (m_mode == QClipboard::Clipboard)
            co_return co_await Pasteboard::primarySelection().readFocusedSelection();
        // PRIMARY holds whatever was selected last, anywhere: it counts only while the program that
        // has the keyboard focus owns it. Every window of one X client shares the client's resource
        // base, so the owner window and the focused window tell whether they belong to one program.
        if (!m_connection || !ownedByFocusedClient())
            co_return std::nullopt;
        co_return co_await readString();
    }

    std::optional<QByteArray> ownData(const QString &type) override
    {
        const Holder holder = this->holder();
        if (holder.kind == Holder::raw) {
            for (const auto &[name, bytes] : m_rawOffered)
                if (name == type)
                    return bytes;
            return std::nullopt;
        }
        // Qt's clipboard holds our own item in memory; another program's it would wait for.
        if (holder.kind != Holder::qt || (m_raw && !qtOwns()))
            return std::nullopt;
        const QMimeData *mime = QGuiApplication::clipboard()->mimeData(m_mode);
        if (!mime || isMetaType(type) || !mime->hasFormat(type))
            return std::nullopt;
        return mime->data(type);
    }

    std::optional<quint32> ownerApplication() override
    {
        const Holder holder = this->holder();
        if (holder.kind != Holder::foreign)
            return std::nullopt;
        return m_raw->clientOf(holder.window);
    }

    void awaitCopy() override { m_awaitingCopy = m_raw && m_raw->isAvailable(); }

    void clear() override
    {
        m_awaitingCopy = false;
        // Through the connection that takes server timestamps of its own: Qt's clipboard asks with the
        // time of the last event it saw, which the server refuses once our own offer came later.
        if (!qtOwns() && m_raw && m_raw->isAvailable()) {
            m_rawOffered.clear();
            if (m_raw->clear()) {
                m_clearedByUs = true;
                ++m_changeCount;
                Q_EMIT changed();
                return;
            }
        }
        QGuiApplication::clipboard()->clear(m_mode);
    }

    void writeExactly(const PasteboardValues &values) override
    {
        m_awaitingCopy = false;
        // Only what was read from another program target by target can be offered exactly as it was;
        // what Qt's clipboard gave (our own item) goes back through it under its MIME types.
        X11ReadTargets::Offer exact = m_raw ? m_reads.exactOffer(values) : X11ReadTargets::Offer{};
        if (exact.targets.isEmpty())
            return write(values);
        if (!exact.complete) {
            qCWarning(logCategory("TextInsertion"))
                << "The clipboard could not be taken back: not all of its types were read from its owner";
            return clear();
        }
        // Qt's clipboard would offer X target names as MIME types (UTF8_STRING as an empty text): when
        // the exact offer fails, nothing else takes its place. The offer has logged why.
        if (!m_raw->offer(exact.order, exact.targets))
            return clear();
        m_rawOffered = values;
        ++m_changeCount;
        Q_EMIT changed();
    }

    std::optional<quint32> focusedApplication() override
    {
        if (!m_connection || !m_raw)
            return std::nullopt;
        const xcb_window_t focus = focusedWindow();
        return focus == XCB_WINDOW_NONE ? std::nullopt : std::optional<quint32>(m_raw->clientOf(focus));
    }

    bool serveToApplication(quint32 application, const PasteboardValues &item) override
    {
        if (holder().kind != Holder::raw)
            return false;
        QList<QByteArray> order;
        QList<X11ClipboardSelection::Target> targets;
        ownTargets(item, order, targets);
        return m_raw->serveClient(application, order, targets);
    }

    void endServingApplication() override
    {
        if (m_raw)
            m_raw->endServingClient();
    }

    bool isServingApplication() const override { return m_raw && m_raw->isServingClient(); }

    quint64 userActionMark() override { return m_raw ? m_raw->userActionMark() : 0; }

    bool userActedSince(quint64 mark, quint32 application, UserAction action) override
    {
        return m_raw
            && m_raw->userActedSince(mark, application,
                                     action == UserAction::paste ? X11ClipboardSelection::UserAction::paste
                                                                 : X11ClipboardSelection::UserAction::copy);
    }

    QCoro::Task<bool> handOverOnExit(double boundSeconds) override
    {
        // Qt's clipboard hands over its own item itself when it goes.
        if (holder().kind != Holder::raw)
            co_return false;
        QFuture<bool> answer = m_raw->handOverToManager();
        const QDeadlineTimer deadline(qint64(boundSeconds * 1000));
        QPointer<QtClipboardPasteboard> self(this);
        while (!answer.isFinished() && !deadline.hasExpired())
            co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        const bool saved = self && answer.isFinished() && answer.resultCount() > 0 && answer.result();
        if (!saved)
            qCWarning(logCategory("TextInsertion")) << "No clipboard manager took the clipboard before the end";
        co_return saved;
    }

    void write(const PasteboardValues &values) override
    {
        m_awaitingCopy = false;
        // Our own items (the sentinel before a Copy, the paste item) are offered on our own connection
        // too: Qt's clipboard would take the clipboard with the time of the last event it saw, which
        // the server ignores right after our restore of another program's clipboard.
        if (m_raw && m_raw->isAvailable() && offerOwn(values))
            return;
        auto *mime = new QMimeData;
        for (const auto &[type, bytes] : values)
            mime->setData(type, bytes);
        QGuiApplication::clipboard()->setMimeData(mime, m_mode);
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST)
            return false;
        const auto *request = static_cast<const xcb_selection_request_event_t *>(message);
        if (request->selection != m_selectionAtom || m_metaTargets.contains(request->target))
            return false;
        // Queued: Qt answers the request first, so listeners see a completed hand-over.
        const xcb_window_t requestor = request->requestor;
        const xcb_atom_t target = request->target;
        QMetaObject::invokeMethod(
            this,
            [this, requestor, target] {
                XcbReply<xcb_get_atom_name_reply_t> name(
                    xcb_get_atom_name_reply(m_connection, xcb_get_atom_name(m_connection, target), nullptr));
                if (name)
                    Q_EMIT dataRequested(mimeTypeOf(QByteArray(xcb_get_atom_name_name(name.get()),
                                                               xcb_get_atom_name_name_length(name.get()))),
                                         isFocusedClient(requestor), m_raw->clientOf(requestor), false);
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    bool offerOwn(const PasteboardValues &values)
    {
        QList<X11ClipboardSelection::Target> targets;
        QList<QByteArray> order;
        ownTargets(values, order, targets);
        if (!m_raw->offer(order, targets))
            return false;
        m_rawOffered = values;
        ++m_changeCount;
        Q_EMIT changed();
        return true;
    }

    xcb_window_t selectionOwner()
    {
        if (!m_connection)
            return XCB_WINDOW_NONE;
        XcbReply<xcb_get_selection_owner_reply_t> reply(
            xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, m_selectionAtom), nullptr));
        return reply ? reply->owner : xcb_window_t(XCB_WINDOW_NONE);
    }
    bool qtOwns() const
    {
        QClipboard *clipboard = QGuiApplication::clipboard();
        return m_mode == QClipboard::Clipboard ? clipboard->ownsClipboard() : clipboard->ownsSelection();
    }
    // Who holds the selection, asked of the server once per call. `qt`: Qt's clipboard answers (it
    // holds the item itself, or there is no X connection of our own).
    struct Holder {
        enum Kind { qt, nobody, raw, foreign } kind = qt;
        xcb_window_t window = XCB_WINDOW_NONE;
    };
    Holder holder()
    {
        if (!m_raw || !m_raw->isAvailable() || qtOwns())
            return {};
        const xcb_window_t owner = selectionOwner();
        if (owner == XCB_WINDOW_NONE)
            return {Holder::nobody, owner};
        if (owner == m_raw->ownWindow())
            return m_rawOffered.isEmpty() ? Holder{} : Holder{Holder::raw, owner};
        // Taken again since the change was seen: what was asked for ahead is another owner's.
        if (owner != m_prefetchedOwner)
            m_raw->dropPrefetch();
        return {Holder::foreign, owner};
    }

    // The owner's TARGETS answer, asked once per item: a copy is read as its types, then its text.
    struct TargetsAnswer {
        std::optional<QList<QByteArray>> targets;
        bool unanswered = false; // its owner never answered for them (as opposed to refusing)
    };
    QCoro::Task<TargetsAnswer> foreignTargets(xcb_window_t owner)
    {
        if (m_knownTargetsOwner == owner && m_knownTargetsChange == m_changeCount
            && (m_knownTargets || m_knownTargetsUnanswered))
            co_return TargetsAnswer{m_knownTargets, m_knownTargetsUnanswered};
        const qint64 change = m_changeCount;
        QPointer<QtClipboardPasteboard> self(this);
        const QList<QByteArray> asked{QByteArrayLiteral("TARGETS")};
        QFuture<X11ClipboardSelection::Reading> pending = m_raw->readAll(asked);

        const X11ClipboardSelection::Reading answer = co_await pending;
        if (!self)
            co_return TargetsAnswer{};
        m_knownTargets = answer.listed;
        m_knownTargetsUnanswered = !answer.unanswered.isEmpty();
        m_knownTargetsOwner = owner;
        m_knownTargetsChange = change;
        co_return TargetsAnswer{m_knownTargets, m_knownTargetsUnanswered};
    }

    // The types of the item Qt's clipboard holds: ours, or any item where there is no X connection
    // of our own.
    QStringList qtFormats() const
    {
        QStringList result;
        if (const QMimeData *mime = QGuiApplication::clipboard()->mimeData(m_mode))
            for (const QString &type : mime->formats())
                if (!isMetaType(type) && !result.contains(type))
                    result.append(type);
        return result;
    }

    // The text of our own item.
    std::optional<QString> ownString()
    {
        for (const char *type : {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain"})
            if (const auto bytes = ownData(QString::fromLatin1(type)))
                return QString::fromUtf8(*bytes);
        if (const auto bytes = ownData(QStringLiteral("STRING")))
            return QString::fromLatin1(*bytes);
        return std::nullopt;
    }

    X11ClipboardSelection *m_raw = nullptr;
    PasteboardValues m_rawOffered;
    X11ReadTargets m_reads;
    std::optional<QList<QByteArray>> m_knownTargets;
    bool m_knownTargetsUnanswered = false; // its owner never answered for them
    xcb_window_t m_knownTargetsOwner = XCB_WINDOW_NONE;
    qint64 m_knownTargetsChange = -1;

    xcb_window_t focusedWindow()
    {
        XcbReply<xcb_get_input_focus_reply_t> input(
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        if (input && input->focus != XCB_WINDOW_NONE && input->focus != XCB_INPUT_FOCUS_POINTER_ROOT)
            return input->focus;
        // Focus follows the pointer: the window manager's active window is the focused one.
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, root, m_activeWindowAtom, XCB_ATOM_WINDOW, 0, 1), nullptr));
        if (!reply || reply->type != XCB_ATOM_WINDOW || reply->format != 32
            || xcb_get_property_value_length(reply.get()) < 4)
            return XCB_WINDOW_NONE;
        return *static_cast<const xcb_window_t *>(xcb_get_property_value(reply.get()));
    }

    bool ownedByFocusedClient() { return isFocusedClient(selectionOwner()); }

    // Every window of one X client shares the client's resource base.
    bool isFocusedClient(xcb_window_t window)
    {
        if (!m_connection || window == XCB_WINDOW_NONE)
            return false;
        const xcb_window_t focus = focusedWindow();
        if (focus == XCB_WINDOW_NONE)
            return false;
        const uint32_t clientBits = ~xcb_get_setup(m_connection)->resource_id_mask;
        return (window & clientBits) == (focus & clientBits);
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_atom_t m_activeWindowAtom = XCB_ATOM_NONE;
    qint64 m_changeCount = 0;
    // Our own emptying of the clipboard, counted at once; its notice from the server comes later.
    bool m_clearedByUs = false;
    // Our sentinel is out: the next owner is the application answering our copy.
    bool m_awaitingCopy = false;
    xcb_window_t m_prefetchedOwner = XCB_WINDOW_NONE;
    const QClipboard::Mode m_mode;
    xcb_atom_t m_selectionAtom = XCB_ATOM_NONE;
    QList<xcb_atom_t> m_metaTargets;
};

} // namespace

Pasteboard *makeQtClipboardPasteboard(QObject *parent)
{
    return new QtClipboardPasteboard(QClipboard::Clipboard, parent);
}

Pasteboard &Pasteboard::primarySelection()
{
    static QPointer<QtClipboardPasteboard> pasteboard;
    if (!pasteboard)
        pasteboard = new QtClipboardPasteboard(QClipboard::Selection, qGuiApp);
    return *pasteboard;
}

} // namespace qorvel
