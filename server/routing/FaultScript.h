#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <memory>

namespace qorvel::server {

class HttpResponder;

// Holds the scripted replies that carry it until the test opens it, so a test decides when a reply
// arrives instead of racing a delay against its own work. Opening it again does nothing.
class ReplyGate : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void open();
    bool isOpen() const { return m_open; }

Q_SIGNALS:
    void opened();

private:
    bool m_open = false;
};

struct ScriptedReply {
    int status = 200;
    QByteArray body;                                   // sent as is (may be malformed JSON)
    QList<QPair<QByteArray, QByteArray>> headers;
    bool neverAnswer = false;                          // hold the request open until the client gives up
    bool dropConnection = false;                       // close the socket without a reply
    int delayMs = 0;                                   // answer (or drop) this much later, in real time
    std::shared_ptr<ReplyGate> gate;                   // answer (or drop) once this opens (then delayMs)
};

// The faults tests script in front of the router: replies that replace the real ones for a route, a
// number of times each, and held, delayed or dropped requests.
class FaultScript : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void script(const QString &route, const ScriptedReply &reply, int times);
    void clear();
    // Whether any script or dropped request is pending: only then do requests need their route name.
    bool isActive() const { return !m_scripts.isEmpty() || m_dropStreak.remaining > 0; }

    // Whether the request is one of the copies that the client's network stack sends again by itself
    // after the last scripted drop: those are dropped as well.
    bool takeQuietResend(const QString &route, const QByteArray &body);
    // Answers the request with the route's next script, if it has one; false when it has none.
    bool answer(const QString &route, const QByteArray &body, const HttpResponder &responder);

private:
    struct Script {
        ScriptedReply reply;
        int remaining = 0;
    };
    QHash<QString, QList<Script>> m_scripts;
    // The last scripted drop, whose quiet resends by the client's network stack are dropped as well.
    struct DropStreak {
        QString route;
        QString bodyDigest;
        int remaining = 0;
    } m_dropStreak;
};

} // namespace qorvel::server
