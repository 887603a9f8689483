#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <dbus/dbus.h>

#include <optional>
#include <utility>

namespace qorvel {

// What one inspection asks of an AT-SPI object (role, states, interfaces, parent, selection), asked
// of its application in one go: every request is sent at once and each reply is waited for only when
// it is read, so an object costs one round trip instead of one per question. The answers are those of
// one moment and are kept until `clear`.
class AtspiFactBatch {
public:
    // An object on the accessibility bus: its application's bus name and its path.
    using ObjectRef = std::pair<QByteArray, QByteArray>;

    struct Selection {
        int count = 0;
        int start = 0;
        int end = 0;
    };

    AtspiFactBatch(DBusConnection *bus, int timeoutMs);
    ~AtspiFactBatch();
    AtspiFactBatch(const AtspiFactBatch &) = delete;
    AtspiFactBatch &operator=(const AtspiFactBatch &) = delete;

    // Sends the requests for `object` unless they are out already; `withRole` false when the role is
    // known, `withSelection` false when the object most likely has no text (either is still asked
    // when read).
    void ask(const ObjectRef &object, bool withRole, bool withSelection = true);
    // The process behind an application's bus connection, asked of the bus.
    void askProcess(const QByteArray &busName);

    std::optional<quint32> role(const ObjectRef &object);
    // Bits of AtspiStateType, absent when the application did not answer.
    std::optional<quint64> states(const ObjectRef &object);
    // Interface names without the "org.a11y.atspi." prefix ("Text", "Accessible", ...).
    std::optional<QSet<QString>> interfaces(const ObjectRef &object);
    // The parent's reference; a null path when the object has none.
    std::optional<ObjectRef> parent(const ObjectRef &object);
    std::optional<Selection> selection(const ObjectRef &object);
    std::optional<qint32> process(const QByteArray &busName);

    // Replies that ran out of their time-out, among those read.
    quint64 timedOut() const { return m_timedOut; }
    void clear();

private:
    enum Question { roleQ, statesQ, interfacesQ, parentQ, selectionCountQ, selectionQ, questionCount };
    struct Pending {
        DBusPendingCall *call[questionCount] = {};
        bool roleAsked = false;
        bool selectionAsked = false;
    };

    // The reply to one question about `object`, read once and kept.
    template<typename T>
    std::optional<T> answer(QHash<ObjectRef, std::optional<T>> &answers, const ObjectRef &object, Question question,
                            std::optional<T> (*read)(DBusMessage *));
    DBusPendingCall *send(DBusMessage *message);
    void askSelection(const ObjectRef &object, Pending &pending);
    // The reply to `call`, taken once; null on an error reply or none. The caller unrefs it.
    DBusMessage *take(DBusPendingCall *&call);

    DBusConnection *m_bus;
    int m_timeoutMs;
    QHash<ObjectRef, Pending> m_objects;
    QHash<QByteArray, DBusPendingCall *> m_processes;
    // Replies already read, by object and question.
    QHash<ObjectRef, std::optional<quint32>> m_roles;
    QHash<ObjectRef, std::optional<quint64>> m_states;
    QHash<ObjectRef, std::optional<QSet<QString>>> m_interfaces;
    QHash<ObjectRef, std::optional<ObjectRef>> m_parents;
    QHash<ObjectRef, std::optional<Selection>> m_selections;
    QHash<QByteArray, std::optional<qint32>> m_processAnswers;
    quint64 m_timedOut = 0;
};

} // namespace qorvel
