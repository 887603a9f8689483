#pragma once

#include <QCoroTask>
#include <QList>

#include <dbus/dbus.h>

#include <memory>

namespace qorvel {

// One reply from another application on the accessibility bus, released with the last copy; empty for
// an error reply or none within the time-out.
class AtspiBusReply {
public:
    AtspiBusReply() = default;
    explicit AtspiBusReply(DBusMessage *message)
    {
        if (message)
            m_message.reset(message, &dbus_message_unref);
    }
    DBusMessage *get() const { return m_message.get(); }
    explicit operator bool() const { return bool(m_message); }

    // The reply's first argument, where it is of that type.
    std::optional<qint32> int32() const;
    std::optional<bool> boolean() const;
    std::optional<QString> string() const;

private:
    std::shared_ptr<DBusMessage> m_message;
};

// Calls to other applications on the accessibility bus, sent together and awaited without holding the
// main loop: libatspi's connection is dispatched by GLib, which runs Qt's event loop, and a reply
// resumes its waiter from the event loop, never from inside libdbus. A call that is not answered
// within the time-out ends empty; the count of such calls only grows.
class AtspiBusCalls {
public:
    AtspiBusCalls(DBusConnection *bus, int timeoutMs) : m_bus(bus), m_timeoutMs(timeoutMs) {}

    // Sends every message at once (taking them over; a null message gets an empty reply) and resumes
    // once each has been answered or has timed out; the replies in the messages' order.
    QCoro::Task<QList<AtspiBusReply>> all(QList<DBusMessage *> messages);
    QCoro::Task<AtspiBusReply> one(DBusMessage *message);

    quint64 timedOut() const { return *m_timedOut; }

    // A method call to an object of an application: its bus name and path.
    static DBusMessage *method(const QByteArray &busName, const QByteArray &path, const char *interface,
                               const char *name);

private:
    DBusConnection *m_bus;
    int m_timeoutMs;
    std::shared_ptr<quint64> m_timedOut = std::make_shared<quint64>(0);
};

} // namespace qorvel
