#pragma once

#include "server/http/HttpServer.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslConfiguration>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QSocketNotifier;
class QSslSocket;

namespace qorvel::server {

// One connection of the server: reads one request at a time, hands it to the server's handler and
// writes its reply; persistent unless the client asks otherwise. Its TLS session starts only once
// the client has sent something, so a connection that never speaks costs a descriptor and no more.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    HttpConnection(qintptr descriptor, const QSslConfiguration &tls, HttpServer &server);
    ~HttpConnection() override;

    void answer(quint64 serial, HttpReply reply);
    void drop(quint64 serial);
    // Whether the client has sent its first bytes; until then it is only a connect. Asks the system
    // when the connection has not seen them yet.
    bool hasSpoken();
    // Whether it was seen to have spoken, without asking.
    bool wasHeard() const { return m_heard; }
    bool isEstablished() const { return m_encrypted; }
    // How readily it is closed to make room for a newcomer, the lowest first: a body arriving slower
    // than the minimum rate (the slowest first), then a connection between requests (the quietest
    // first), then any other body still arriving (the oldest first). None while its request is with
    // the handler or its reply is still being written: such a connection is never closed for room,
    // and while the handler has it, not for time either.
    using Rank = std::pair<int, qint64>;
    std::optional<Rank> roomRank(qint64 now, const HttpServer::Limits &limits) const;
    qint64 acceptedAt() const { return m_acceptedAt; }
    // When the connection's time is up, in the server's clock; none while it is busy.
    std::optional<qint64> deadline(const HttpServer::Limits &limits) const;
    void close();

private:
    static constexpr qsizetype MaxRequestBytes = HttpServer::MaxHeadBytes + HttpServer::MaxBodyBytes;

    void startTls();
    void readAvailable();
    void processBuffer();
    void failAndClose(int status);
    // `close`: the last reply of the connection; `thenDiscard`: body bytes still to read (and throw
    // away) before closing, so that the client, still sending them, is not reset before it reads the
    // reply.
    void write(HttpReply reply, bool close, qint64 thenDiscard = 0);
    void discardAvailable();
    void reportWritten();
    void touch();

    HttpServer &m_server;
    QSslConfiguration m_tls;
    qintptr m_descriptor;
    QSocketNotifier *m_firstBytes = nullptr; // until the client speaks
    QSslSocket *m_socket = nullptr;
    QByteArray m_buffer;
    quint64 m_serial = 0;
    qint64 m_acceptedAt = 0;
    qint64 m_lastActivity = 0;
    qint64 m_requestStarted = -1; // the first byte of a request still being read
    qint64 m_discardRemaining = 0;
    qint64 m_toldToWait = 0; // the Retry-After of the last reply, in milliseconds
    QList<std::function<void(bool)>> m_deliveries; // replies written, not yet all sent
    std::shared_ptr<const int> m_alive = std::make_shared<const int>(0); // expires when closed
    bool m_heard = false;
    bool m_encrypted = false;
    bool m_bodyExpected = false; // a complete head, its body still coming
    bool m_busy = false;        // a request is with the handler; later bytes wait in the buffer
    bool m_closeAfter = false;  // the client asked to close after this reply
    bool m_closed = false;      // no further request is read
    bool m_gone = false;        // closed for good, deleted soon
};

} // namespace qorvel::server
