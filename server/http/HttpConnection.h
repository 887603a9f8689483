#pragma once

#include "server/http/HttpServer.h"

#include <QByteArray>
#include <QObject>

#include <optional>

class QSslSocket;

namespace qorvel::server {

// One connection of the server: reads one request at a time, hands it to the server's handler and
// writes its reply; persistent unless the client asks otherwise.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    HttpConnection(qintptr descriptor, const QSslConfiguration &tls, HttpServer &server);
    ~HttpConnection() override;

    void answer(quint64 serial, const HttpReply &reply);
    void drop(quint64 serial);
    // Whether a request is with the handler: such a connection is never closed for time or room.
    bool isBusy() const { return m_busy; }
    qint64 lastActivity() const { return m_lastActivity; }
    // When the connection's time is up, in the server's clock; none while it is busy.
    std::optional<qint64> deadline(const HttpServer::Limits &limits) const;
    void close();

private:
    static constexpr qsizetype MaxRequestBytes = HttpServer::MaxHeadBytes + HttpServer::MaxBodyBytes;

    void readAvailable();
    void processBuffer();
    void failAndClose(int status);
    void write(const HttpReply &reply, bool close);
    void touch();

    HttpServer &m_server;
    QSslSocket *m_socket;
    QByteArray m_buffer;
    quint64 m_serial = 0;
    qint64 m_lastActivity = 0;
    qint64 m_requestStarted = -1; // the first byte of a request still being read
    bool m_encrypted = false;
    bool m_busy = false;        // a request is with the handler; later bytes wait in the buffer
    bool m_closeAfter = false;  // the client asked to close after this reply
    bool m_closed = false;      // no further request is read
    bool m_gone = false;        // closed for good, deleted soon
};

} // namespace qorvel::server
