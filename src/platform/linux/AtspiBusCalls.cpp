#include "platform/linux/AtspiBusCalls.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <coroutine>
#include <cstring>
#include <memory>
#include <utility>

namespace qorvel {

namespace {

// The calls of one `all`, shared with libdbus's notifications until every one has completed.
struct Round : std::enable_shared_from_this<Round> {
    QList<DBusPendingCall *> pending;
    int remaining = 0;
    std::coroutine_handle<> waiter;
    bool resumeQueued = false;

    ~Round()
    {
        for (DBusPendingCall *call : pending)
            if (call)
                dbus_pending_call_unref(call);
    }

    void completedOne()
    {
        if (--remaining <= 0)
            resume();
    }

    void resume()
    {
        if (!waiter || resumeQueued)
            return;
        resumeQueued = true;
        // Out of libdbus's dispatch before the waiter goes on (it sends further calls). The waiting
        // coroutine owns the round: a round gone is a coroutine gone, never to be resumed.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak = weak_from_this()] {
                if (const auto round = weak.lock())
                    if (const std::coroutine_handle<> waiter = std::exchange(round->waiter, {}))
                        waiter.resume();
            },
            Qt::QueuedConnection);
    }
};

// Weak: the round holds its calls, and each call its notification's data, until the round ends.
struct Notification {
    std::weak_ptr<Round> round;
};

void onCompleted(DBusPendingCall *, void *data)
{
    if (const auto round = static_cast<Notification *>(data)->round.lock())
        round->completedOne();
}

void release(void *data) { delete static_cast<Notification *>(data); }

struct AllCompleted {
    std::shared_ptr<Round> round;
    int deadlineMs;
    bool await_ready() const noexcept { return round->remaining <= 0; }
    void await_suspend(std::coroutine_handle<> handle) noexcept
    {
        round->waiter = handle;
        // Should the main loop not dispatch the bus (an event loop without GLib), the replies are read
        // once every call has had its time.
        QTimer::singleShot(deadlineMs, QCoreApplication::instance(), [weak = std::weak_ptr<Round>(round)] {
            if (const auto round = weak.lock())
                round->resume();
        });
    }
    void await_resume() const noexcept {}
};

} // namespace

std::optional<qint32> AtspiBusReply::int32() const
{
    dbus_int32_t value = 0;
    if (!m_message || !dbus_message_get_args(m_message.get(), nullptr, DBUS_TYPE_INT32, &value, DBUS_TYPE_INVALID))
        return std::nullopt;
    return qint32(value);
}

std::optional<bool> AtspiBusReply::boolean() const
{
    dbus_bool_t value = FALSE;
    if (!m_message || !dbus_message_get_args(m_message.get(), nullptr, DBUS_TYPE_BOOLEAN, &value, DBUS_TYPE_INVALID))
        return std::nullopt;
    return value != FALSE;
}

std::optional<QString> AtspiBusReply::string() const
{
    const char *value = nullptr;
    if (!m_message || !dbus_message_get_args(m_message.get(), nullptr, DBUS_TYPE_STRING, &value, DBUS_TYPE_INVALID))
        return std::nullopt;
    return QString::fromUtf8(value);
}

DBusMessage *AtspiBusCalls::method(const QByteArray &busName, const QByteArray &path, const char *interface,
                                   const char *name)
{
    if (busName.isEmpty() || path.isEmpty())
        return nullptr;
    return dbus_message_new_method_call(busName.constData(), path.constData(), interface, name);
}

QCoro::Task<QList<AtspiBusReply>> AtspiBusCalls::all(QList<DBusMessage *> messages)
{
    auto round = std::make_shared<Round>();
    for (DBusMessage *message : messages) {
        DBusPendingCall *call = nullptr;
        if (message && m_bus && dbus_connection_send_with_reply(m_bus, message, &call, m_timeoutMs) && call) {
            ++round->remaining;
            if (!dbus_pending_call_set_notify(call, &onCompleted, new Notification{round}, &release))
                --round->remaining; // read below, without waiting
            else if (dbus_pending_call_get_completed(call))
                --round->remaining;
        } else {
            call = nullptr;
        }
        if (message)
            dbus_message_unref(message);
        round->pending.append(call);
    }
    if (m_bus && round->remaining > 0)
        dbus_connection_flush(m_bus);
    co_await AllCompleted{round, m_timeoutMs + 500};

    QList<AtspiBusReply> replies;
    replies.reserve(round->pending.size());
    for (DBusPendingCall *call : round->pending) {
        if (!call) {
            replies.append(AtspiBusReply());
            continue;
        }
        // Completed, unless its notification could not be set: then it is waited for here.
        dbus_pending_call_block(call);
        DBusMessage *reply = dbus_pending_call_steal_reply(call);
        if (reply && dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_ERROR) {
            if (const char *error = dbus_message_get_error_name(reply); error && std::strcmp(error, DBUS_ERROR_NO_REPLY) == 0)
                ++*m_timedOut;
            dbus_message_unref(reply);
            reply = nullptr;
        }
        replies.append(AtspiBusReply(reply));
    }
    co_return replies;
}

QCoro::Task<AtspiBusReply> AtspiBusCalls::one(DBusMessage *message)
{
    QList<DBusMessage *> messages;
    messages.append(message);
    const QList<AtspiBusReply> replies = co_await all(messages);
    co_return replies.value(0);
}

} // namespace qorvel
