#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QUrlQuery>

#include <functional>

class QSslServer;
class QSslSocket;

namespace qorvel::standin {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// Case-insensitive look-up in a header list; empty when absent.
QByteArray headerValue(const HeaderList &headers, const QByteArray &name);

struct HttpRequest {
    QByteArray method;
    QString path;    // decoded path without the query
    QUrlQuery query;
    HeaderList headers;
    QByteArray body;
    QByteArray header(const QByteArray &name) const { return headerValue(headers, name); }
};

struct HttpReply {
    int status = 200;
    HeaderList headers;
    QByteArray body;
};

// A JSON reply that no cache keeps; `errorReply` has the body {"error": code}.
HttpReply jsonReply(int status, const QJsonObject &body);
HttpReply errorReply(int status, const char *code);

class StandinHttpConnection;

// How a handler answers one request: now, later, never (the client gives up), or by closing the socket.
// Copies share the one request; an answer after the connection went away is dropped.
class HttpResponder {
public:
    HttpResponder() = default;
    HttpResponder(StandinHttpConnection *connection, quint64 serial);
    void reply(const HttpReply &reply) const;
    void dropConnection() const;

private:
    QPointer<StandinHttpConnection> m_connection;
    quint64 m_serial = 0;
};

// A small HTTP/1.1 server on TLS: persistent connections, one request at a time per connection,
// bodies by Content-Length. Written on QSslServer rather than QHttpServer because tests must be able
// to hold a reply forever, close a connection without a reply and send any bytes as a body.
class StandinHttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const HttpRequest &, const HttpResponder &)>;

    explicit StandinHttpServer(Handler handler, QObject *parent = nullptr);
    ~StandinHttpServer() override;

    // Listens on 127.0.0.1 only.
    bool listen(const QSslConfiguration &configuration, quint16 port, QString *error);
    quint16 port() const;

    static constexpr qsizetype MaxHeadBytes = 64 * 1024;
    static constexpr qsizetype MaxBodyBytes = 8 * 1024 * 1024;

private:
    void acceptPending();

    Handler m_handler;
    QSslServer *m_server = nullptr;
};

class StandinHttpConnection : public QObject {
    Q_OBJECT
public:
    StandinHttpConnection(QSslSocket *socket, StandinHttpServer::Handler handler, QObject *parent);

    void answer(quint64 serial, const HttpReply &reply);
    void drop(quint64 serial);

private:
    void readAvailable();
    void processBuffer();
    void failAndClose(int status);
    void write(const HttpReply &reply, bool close);

    QSslSocket *m_socket;
    StandinHttpServer::Handler m_handler;
    QByteArray m_buffer;
    quint64 m_serial = 0;
    bool m_busy = false;        // a request is with the handler; later bytes wait in the buffer
    bool m_closeAfter = false;  // the client asked to close after this reply
    bool m_closed = false;
};

} // namespace qorvel::standin
