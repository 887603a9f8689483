#pragma once

#include "server/http/HttpMessage.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>

#include <functional>

class QTcpServer;
class QTimer;

namespace qorvel::server {

class HttpConnection;

// How a handler answers one request: now, later, never (the client gives up), or by closing the socket.
// Copies share the one request; an answer after the connection went away is dropped.
class HttpResponder {
public:
    HttpResponder() = default;
    HttpResponder(HttpConnection *connection, quint64 serial);
    void reply(const HttpReply &reply) const;
    void dropConnection() const;

private:
    QPointer<HttpConnection> m_connection;
    quint64 m_serial = 0;
};

// A small HTTP/1.1 server on TLS: persistent connections, one request at a time per connection,
// bodies by Content-Length. Written on a plain TCP listener rather than QHttpServer or QSslServer
// because tests must be able to hold a reply forever, close a connection without a reply and send any
// bytes as a body, and because no number of half-open, idle or slow connections may stop it: it takes
// every connection itself and keeps two bounded sets. Connections still in their TLS handshake make
// room for a newcomer by closing the one that has said nothing longest (failing that, the oldest
// handshake), so a flood of bare connects only ever pushes out its own kind. Established connections
// make room by closing a body arriving too slowly, failing that the one quiet longest, failing that
// the body arriving longest, but never one whose request is with the handler or being answered.
// Connections that stay in their handshake, between requests or inside one request too long are
// closed.
class HttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const HttpRequest &, const HttpResponder &)>;
    // Monotonic milliseconds.
    using Clock = std::function<qint64()>;

    struct Limits {
        int maxConnections = 256;               // established
        int maxHandshakes = 128;                // accepted, TLS handshake not yet done
        qint64 handshakeMilliseconds = 10'000;  // from accepting to the end of the TLS handshake
        qint64 requestMilliseconds = 30'000;    // from a request's first byte to its last
        qint64 stallMilliseconds = 5'000;       // without a byte inside a request
        qint64 idleMilliseconds = 30'000;       // between requests, and while a reply waits to be read
        // A body that has been arriving longer than the grace at less than the minimum rate (the
        // request so far over its time) is the first to make room. A client on this computer sends a
        // correction's body in one go.
        qint64 bodyGraceMilliseconds = 2'000;
        qint64 minBodyBytesPerSecond = 16 * 1024;
    };

    explicit HttpServer(Handler handler, QObject *parent = nullptr);
    ~HttpServer() override;

    void setLimits(const Limits &limits) { m_limits = limits; }
    void setClock(Clock clock) { m_clock = std::move(clock); }

    // Listens on 127.0.0.1 only.
    bool listen(const QSslConfiguration &configuration, quint16 port, QString *error);
    quint16 port() const;
    int connectionCount() const { return int(m_connections.size()); }
    // Closes the connections whose time is up; a timer calls it every second.
    void closeExpired();

    static constexpr qsizetype MaxHeadBytes = 64 * 1024;
    // Twice the largest request a client sends: a correction of 20 000 characters, each escaped as
    // \uXXXX. With the bound on connections it bounds what requests can hold.
    static constexpr qsizetype MaxBodyBytes = 256 * 1024;
    // A body refused for its size is still read, and thrown away, up to this, so that its sender gets
    // the refusal; a larger one is cut off after it.
    static constexpr qint64 MaxDiscardedBodyBytes = 16 * 1024 * 1024;
    // Connections closed before the sweep hands the memory they used back to the system.
    static constexpr int TrimAfterClosed = 64;

private:
    friend class HttpConnection;
    void accept(qintptr descriptor);
    void forget(HttpConnection *connection);
    // A connection finished its handshake: room among the established ones, or it goes.
    void established(HttpConnection *connection);
    qint64 now() const { return m_clock(); }

    Handler m_handler;
    Limits m_limits;
    Clock m_clock;
    QSslConfiguration m_tls;
    QTcpServer *m_listener = nullptr;
    QTimer *m_sweep = nullptr;
    QList<HttpConnection *> m_connections;
    int m_closedSinceTrim = 0;
};

} // namespace qorvel::server
