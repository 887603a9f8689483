#include "server/http/HttpServer.h"

#include "server/http/HttpConnection.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <unistd.h>

namespace qorvel::server {

HttpResponder::HttpResponder(HttpConnection *connection, quint64 serial)
    : m_connection(connection), m_serial(serial)
{
}

void HttpResponder::reply(const HttpReply &reply) const
{
    if (m_connection)
        m_connection->answer(m_serial, reply);
    else if (reply.delivered)
        reply.delivered(false);
}

void HttpResponder::dropConnection() const
{
    if (m_connection)
        m_connection->drop(m_serial);
}

namespace {

// Takes each connection itself, so none ever waits in a queue of pending connections.
class Listener : public QTcpServer {
public:
    Listener(std::function<void(qintptr)> accept, QObject *parent) : QTcpServer(parent), m_accept(std::move(accept)) {}

protected:
    void incomingConnection(qintptr descriptor) override { m_accept(descriptor); }

private:
    std::function<void(qintptr)> m_accept;
};

} // namespace

HttpServer::HttpServer(Handler handler, QObject *parent)
    : QObject(parent), m_handler(std::move(handler))
{
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    m_clock = [started] { return started->elapsed(); };
}

HttpServer::~HttpServer()
{
    // Connections go first: they report to this object as they close.
    const QList<HttpConnection *> connections = m_connections;
    m_connections.clear();
    qDeleteAll(connections);
}

bool HttpServer::listen(const QSslConfiguration &configuration, quint16 port, QString *error)
{
    delete m_listener;
    m_tls = configuration;
    m_listener = new Listener([this](qintptr descriptor) { accept(descriptor); }, this);
    // A flood fills the kernel's queue of connections waiting to be taken; with Qt's 50 the rest are
    // dropped and their clients try again only a second later.
    m_listener->setListenBacklogSize(1024);
    if (!m_listener->listen(QHostAddress::LocalHost, port)) {
        if (error)
            *error = QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(port).arg(m_listener->errorString());
        return false;
    }
    if (!m_sweep) {
        m_sweep = new QTimer(this);
        connect(m_sweep, &QTimer::timeout, this, &HttpServer::closeExpired);
        m_sweep->start(1000);
    }
    return true;
}

quint16 HttpServer::port() const
{
    return m_listener ? m_listener->serverPort() : 0;
}

void HttpServer::accept(qintptr descriptor)
{
    QList<HttpConnection *> handshakes;
    for (HttpConnection *connection : std::as_const(m_connections)) {
        if (!connection->isEstablished())
            handshakes.append(connection);
    }
    if (handshakes.size() >= m_limits.maxHandshakes) {
        // The connection that has said nothing longest goes; failing that, the oldest handshake.
        const auto rank = [](const HttpConnection *a, const HttpConnection *b) {
            return std::pair(a->wasHeard(), a->acceptedAt()) < std::pair(b->wasHeard(), b->acceptedAt());
        };
        HttpConnection *oldest = *std::min_element(handshakes.cbegin(), handshakes.cend(), rank);
        while (!oldest->wasHeard() && oldest->hasSpoken())
            oldest = *std::min_element(handshakes.cbegin(), handshakes.cend(), rank);
        oldest->close();
    }
    new HttpConnection(descriptor, m_tls, *this);
}

void HttpServer::established(HttpConnection *newcomer)
{
    const qint64 current = now();
    qsizetype count = 0;
    HttpConnection *leaving = nullptr;
    HttpConnection::Rank leavingRank;
    for (HttpConnection *connection : std::as_const(m_connections)) {
        if (!connection->isEstablished())
            continue;
        ++count;
        if (connection == newcomer)
            continue;
        if (const auto rank = connection->roomRank(current, m_limits); rank && (!leaving || *rank < leavingRank)) {
            leaving = connection;
            leavingRank = *rank;
        }
    }
    if (count <= m_limits.maxConnections)
        return;
    // Only when every other connection's request is with the handler or being answered does the
    // newcomer go: a body still arriving never keeps it out, however slowly it is sent.
    (leaving ? leaving : newcomer)->close();
}

void HttpServer::forget(HttpConnection *connection)
{
    if (m_connections.removeOne(connection))
        ++m_closedSinceTrim;
}

void HttpServer::closeExpired()
{
    const qint64 current = now();
    const QList<HttpConnection *> connections = m_connections;
    for (HttpConnection *connection : connections) {
        if (const auto deadline = connection->deadline(m_limits); deadline && *deadline <= current)
            connection->close();
    }
#ifdef __GLIBC__
    // A flood of connections leaves the heap full of freed TLS sessions and buffers that the
    // allocator keeps for itself; they go back to the system once it is over.
    if (m_closedSinceTrim >= TrimAfterClosed) {
        m_closedSinceTrim = 0;
        ::malloc_trim(0);
    }
#endif
}

} // namespace qorvel::server
