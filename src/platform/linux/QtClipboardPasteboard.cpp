#include "platform/Pasteboard.h"
#include "platform/linux/LinuxAdapters.h"
#include "platform/linux/XcbReply.h"

#include "core/Logging.h"
#include "platform/linux/X11ClipboardSelection.h"
#include "platform/linux/X11ClipboardTargets.h"

#include <QAbstractNativeEventFilter>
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
    auto *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name), nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    free(reply);
    return atom;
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
                    [this](quint32 requestor, const QByteArray &target) {
                        Q_EMIT dataRequested(mimeTypeOf(target), isFocusedClient(requestor));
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

    QStringList types() override { return listedTypes().value_or(QStringList()); }

    std::optional<QStringList> listedTypes() override
    {
        const Holder holder = this->holder();
        if (holder.kind == Holder::nobody)
            return QStringList();
        if (holder.kind == Holder::raw)
            return namesOf(m_rawOffered);
        if (holder.kind == Holder::foreign) {
            if (const auto targets = foreignTargets(holder.window))
                return typeNames(*targets);
            // Qt's clipboard would only wait for it again.
            if (m_knownTargetsUnanswered)
                return std::nullopt;
        }
        QStringList result;
        if (const QMimeData *mime = QGuiApplication::clipboard()->mimeData(m_mode))
            for (const QString &type : mime->formats())
                if (!isMetaType(type) && !result.contains(type))
                    result.append(type);
        return result;
    }

    std::optional<QByteArray> data(const QString &type) override
    {
        const Holder holder = this->holder();
        if (holder.kind == Holder::nobody)
            return std::nullopt;
        if (holder.kind == Holder::raw) {
            for (const auto &[name, bytes] : m_rawOffered)
                if (name == type)
                    return bytes;
            return std::nullopt;
        }
        if (holder.kind == Holder::foreign && !isMetaType(type)) {
            const auto target = m_raw->read(type.toLatin1());
            if (!target)
                return std::nullopt;
            noteRead(type, *target, holder.window);
            return target->data;
        }
        const QMimeData *mime = QGuiApplication::clipboard()->mimeData(m_mode);
        if (!mime || isMetaType(type) || !mime->hasFormat(type))
            return std::nullopt;
        return mime->data(type);
    }

    PasteboardValues dataOfTypes(const QStringList &types, QStringList *unanswered = nullptr) override
    {
        const Holder holder = this->holder();
        if (holder.kind == Holder::nobody)
            return {};
        if (holder.kind == Holder::raw) {
            PasteboardValues values;
            for (const QString &type : types)
                for (const auto &value : m_rawOffered)
                    if (value.first == type) {
                        values.append(value);
                        break;
                    }
            return values;
        }
        if (holder.kind != Holder::foreign)
            return Pasteboard::dataOfTypes(types, unanswered);
        QStringList asked;
        QList<QByteArray> names;
        for (const QString &type : types)
            if (!isMetaType(type)) {
                asked.append(type);
                names.append(type.toLatin1());
            }
        QList<QByteArray> notHandedOver;
        const QList<std::optional<X11ClipboardSelection::Target>> answers = m_raw->readAll(names, &notHandedOver);
        if (unanswered)
            for (const QByteArray &name : std::as_const(notHandedOver))
                unanswered->append(QString::fromLatin1(name));
        if (!notHandedOver.isEmpty())
            qCWarning(logCategory("TextInsertion")).nospace()
                << "The clipboard's owner did not hand over " << notHandedOver.size() << " of its "
                << names.size() << " types";
        PasteboardValues values;
        for (qsizetype i = 0; i < answers.size(); ++i)
            if (const auto &target = answers.at(i)) {
                noteRead(asked.at(i), *target, holder.window);
                values.append({asked.at(i), target->data});
            }
        return values;
    }

    std::optional<QString> string() override
    {
        const Holder holder = this->holder();
        if (holder.kind == Holder::nobody)
            return std::nullopt;
        // Our own offer is answered on another thread, but reading it back through Qt is needless.
        if (holder.kind == Holder::raw) {
            for (const char *type : {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain"})
                for (const auto &[name, bytes] : m_rawOffered)
                    if (name == QLatin1String(type))
                        return QString::fromUtf8(bytes);
            for (const auto &[name, bytes] : m_rawOffered)
                if (name == QLatin1String("STRING"))
                    return QString::fromLatin1(bytes);
            return std::nullopt;
        }
        if (holder.kind == Holder::foreign)
            if (auto text = foreignText(holder.window))
                return text;
        const QMimeData *mime = QGuiApplication::clipboard()->mimeData(m_mode);
        if (!mime || !mime->hasText())
            return std::nullopt;
        return mime->text();
    }

    // Right after a Copy the target owns the clipboard: its TARGETS and its UTF-8 text are asked for
    // together, one wait for the target instead of two.
    TypesAndText typesAndText() override
    {
        const Holder holder = this->holder();
        if (holder.kind != Holder::foreign)
            return {types(), string()};
        const auto answers = m_raw->readAll({QByteArrayLiteral("TARGETS"), QByteArrayLiteral("UTF8_STRING")});
        const auto &targets = answers.at(0);
        if (!targets || targets->format != 32)
            return {types(), string()};
        m_knownTargets = m_raw->targetNames(targets->data);
        m_knownTargetsUnanswered = false;
        m_knownTargetsOwner = holder.window;
        m_knownTargetsChange = m_changeCount;
        TypesAndText item;
        item.types = typeNames(*m_knownTargets);
        const auto &utf8 = answers.at(1);
        if (utf8 && utf8->format == 8 && m_knownTargets->contains(QByteArrayLiteral("UTF8_STRING")))
            item.text = decodedText("UTF8_STRING", utf8->data);
        else
            item.text = string();
        return item;
    }

    // UTF-8 text alone: one request to the owner instead of two, its types asked only when it has none.
    std::optional<QString> stringAlone() override
    {
        const Holder holder = this->holder();
        if (holder.kind != Holder::foreign)
            return string();
        if (const auto utf8 = m_raw->read(QByteArrayLiteral("UTF8_STRING")); utf8 && utf8->format == 8)
            return decodedText("UTF8_STRING", utf8->data);
        return string();
    }

    std::optional<QString> focusedSelection() override
    {
        if (m_mode == QClipboard::Clipboard)
            return Pasteboard::primarySelection().focusedSelection();
        // PRIMARY holds whatever was selected last, anywhere: it counts only while the program that
        // has the keyboard focus owns it. Every window of one X client shares the client's resource
        // base, so the owner window and the focused window tell whether they belong to one program.
        // Read on our own connection: Qt's clipboard asks with the time of the last event it saw,
        // which an owner that took the selection since (xterm) refuses.
        if (!m_connection || !ownedByFocusedClient())
            return std::nullopt;
        return string();
    }

    bool heldByFocusedApplication() override
    {
        const Holder holder = this->holder();
        return holder.kind == Holder::foreign && isFocusedClient(holder.window);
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
        QList<X11ClipboardSelection::Target> targets;
        QList<QByteArray> order;
        for (const auto &[type, bytes] : values) {
            const auto known = m_raw ? m_reads.constFind(valueKey(type, bytes)) : m_reads.constEnd();
            if (known == m_reads.constEnd())
                continue;
            targets.append({type.toLatin1(), known->type, known->format, bytes});
            if (order.isEmpty())
                order = known->ownersTargets;
        }
        if (targets.isEmpty())
            return write(values);
        if (targets.size() != values.size()) {
            qCWarning(logCategory("TextInsertion"))
                << "The clipboard could not be taken back: not all of its types were read from its owner";
            return clear();
        }
        // The owner's own TARGETS answer, meta-targets included, unless it no longer names them all;
        // a type that could not be read is not listed, since it could not be served.
        if (!std::all_of(targets.cbegin(), targets.cend(),
                         [&](const X11ClipboardSelection::Target &t) { return order.contains(t.name); })) {
            order = {QByteArrayLiteral("TARGETS")};
            for (const auto &target : targets)
                order.append(target.name);
        }
        order.removeIf([&](const QByteArray &name) {
            return !isMetaType(QString::fromLatin1(name))
                && std::none_of(targets.cbegin(), targets.cend(),
                                [&](const X11ClipboardSelection::Target &t) { return t.name == name; });
        });
        // Qt's clipboard would offer X target names as MIME types (UTF8_STRING as an empty text): when
        // the exact offer fails, nothing else takes its place. The offer has logged why.
        if (!m_raw->offer(order, targets))
            return clear();
        m_rawOffered = values;
        ++m_changeCount;
        Q_EMIT changed();
    }

    std::optional<quint32> focusedApplication() override
    {
        if (!m_connection)
            return std::nullopt;
        const xcb_window_t focus = focusedWindow();
        return focus == XCB_WINDOW_NONE ? std::nullopt : std::optional<quint32>(focus);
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
                                         isFocusedClient(requestor));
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

    static QStringList namesOf(const PasteboardValues &values)
    {
        QStringList names;
        for (const auto &[type, bytes] : values)
            names.append(type);
        return names;
    }
    // What a value read target by target was answered with, and the TARGETS its owner listed, to
    // offer it again the same way. The list is the one asked of that owner for this very item: a
    // clipboard manager's copy of the same types, read later, lists targets of its own.
    void noteRead(const QString &type, const X11ClipboardSelection::Target &target, xcb_window_t owner)
    {
        if (m_reads.size() > 256)
            m_reads.clear();
        const bool listed = m_knownTargets && m_knownTargetsOwner == owner && m_knownTargetsChange == m_changeCount;
        m_reads.insert(valueKey(type, target.data),
                       {target.type, target.format, listed ? *m_knownTargets : QList<QByteArray>()});
    }
    static QString valueKey(const QString &type, const QByteArray &bytes)
    {
        return type + u'\n' + QString::number(qHash(bytes)) + u'\n' + QString::number(bytes.size());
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
    std::optional<QList<QByteArray>> foreignTargets(xcb_window_t owner)
    {
        if (m_knownTargets && m_knownTargetsOwner == owner && m_knownTargetsChange == m_changeCount)
            return m_knownTargets;
        m_knownTargets = m_raw->targets(&m_knownTargetsUnanswered);
        m_knownTargetsOwner = owner;
        m_knownTargetsChange = m_changeCount;
        return m_knownTargets;
    }

    // The text of another program's item, read as one target on our own connection (Qt's clipboard
    // would ask for the owner's TARGETS again and wait on the GUI connection). Absent when the owner
    // offers none of the text targets known here or does not answer: Qt's reading decides then.
    std::optional<QString> foreignText(xcb_window_t owner)
    {
        const auto targets = foreignTargets(owner);
        if (!targets)
            return std::nullopt;
        for (const char *name : {"UTF8_STRING", "text/plain;charset=utf-8", "STRING"}) {
            if (!targets->contains(QByteArray(name)))
                continue;
            const auto target = m_raw->read(name);
            if (!target || target->format != 8)
                return std::nullopt;
            return decodedText(name, target->data);
        }
        return std::nullopt;
    }

    X11ClipboardSelection *m_raw = nullptr;
    PasteboardValues m_rawOffered;
    // What each value read target by target was answered with: its property type and format, and
    // its owner's TARGETS answer.
    struct Read {
        QByteArray type;
        int format = 8;
        QList<QByteArray> ownersTargets;
    };
    QHash<QString, Read> m_reads;
    std::optional<QList<QByteArray>> m_knownTargets;
    bool m_knownTargetsUnanswered = false; // its owner never answered for them
    xcb_window_t m_knownTargetsOwner = XCB_WINDOW_NONE;
    qint64 m_knownTargetsChange = -1;

    xcb_window_t focusedWindow()
    {
        xcb_window_t focus = XCB_WINDOW_NONE;
        if (auto *reply = xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)) {
            focus = reply->focus;
            free(reply);
        }
        if (focus != XCB_WINDOW_NONE && focus != XCB_INPUT_FOCUS_POINTER_ROOT)
            return focus;
        // Focus follows the pointer: the window manager's active window is the focused one.
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        auto *reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, root, m_activeWindowAtom, XCB_ATOM_WINDOW, 0, 1), nullptr);
        if (!reply)
            return XCB_WINDOW_NONE;
        xcb_window_t active = XCB_WINDOW_NONE;
        if (reply->type == XCB_ATOM_WINDOW && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
            active = *static_cast<const xcb_window_t *>(xcb_get_property_value(reply));
        free(reply);
        return active;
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
