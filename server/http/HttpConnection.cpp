#include "server/http/HttpConnection.h"

#include "server/support/Requester.h"

#include <QSocketNotifier>
#include <QSslSocket>
#include <QUrl>

#include <algorithm>

#include <sys/socket.h>
#include <unistd.h>

namespace qorvel::server {

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 302: return "Found";
    case 303: return "See Other";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 422: return "Unprocessable Content";
    case 425: return "Too Early";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
    }
}

bool isToken(const QByteArray &text)
{
    if (text.isEmpty())
        return false;
    for (char c : text) {
        if (c <= 32 || c >= 127 || QByteArrayView("()<>@,;:\\\"/[]?={}").contains(c))
            return false;
    }
    return true;
}

} // namespace

HttpConnection::HttpConnection(qintptr descriptor, const QSslConfiguration &tls, HttpServer &server)
    : QObject(&server), m_server(server), m_tls(tls), m_descriptor(descriptor)
{
    m_acceptedAt = m_lastActivity = server.now();
    server.m_connections.append(this);
    m_firstBytes = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(m_firstBytes, &QSocketNotifier::activated, this, &HttpConnection::startTls);
}

HttpConnection::~HttpConnection()
{
    m_server.forget(this);
}

bool HttpConnection::hasSpoken()
{
    if (!m_heard && !m_socket) {
        // Its first bytes may be waiting while the server takes a burst of connects.
        char byte = 0;
        m_heard = ::recv(int(m_descriptor), &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
    }
    return m_heard;
}

void HttpConnection::startTls()
{
    m_heard = true;
    delete m_firstBytes;
    m_firstBytes = nullptr;
    touch();
    m_socket = new QSslSocket(this);
    if (!m_socket->setSocketDescriptor(m_descriptor)) {
        ::close(int(m_descriptor));
        close();
        return;
    }
    m_socket->setSslConfiguration(m_tls);
    m_socket->setReadBufferSize(MaxRequestBytes);
    connect(m_socket, &QIODevice::readyRead, this, &HttpConnection::readAvailable);
    connect(m_socket, &QSslSocket::encrypted, this, [this] {
        m_encrypted = true;
        touch();
        m_server.established(this);
    });
    connect(m_socket, &QIODevice::bytesWritten, this, &HttpConnection::reportWritten);
    connect(m_socket, &QSslSocket::encryptedBytesWritten, this, &HttpConnection::reportWritten);
    connect(m_socket, &QAbstractSocket::disconnected, this, &HttpConnection::close);
    // A failed handshake or a reset ends the connection too.
    connect(m_socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            close();
    });
    m_socket->startServerEncryption();
}

void HttpConnection::close()
{
    if (m_gone)
        return;
    m_gone = true;
    m_closed = true;
    m_busy = false;
    m_bodyExpected = false;
    m_server.forget(this);
    m_alive.reset();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    } else {
        delete m_firstBytes;
        m_firstBytes = nullptr;
        ::close(int(m_descriptor));
    }
    // Replies still on their way never reached the client.
    const QList<std::function<void(bool)>> undelivered = std::exchange(m_deliveries, {});
    for (const auto &report : undelivered)
        report(false);
    deleteLater();
}

void HttpConnection::touch()
{
    m_lastActivity = m_server.now();
}

void HttpConnection::reportWritten()
{
    touch();
    if (m_deliveries.isEmpty() || !m_socket || m_socket->bytesToWrite() > 0 || m_socket->encryptedBytesToWrite() > 0)
        return;
    const QList<std::function<void(bool)>> delivered = std::exchange(m_deliveries, {});
    for (const auto &report : delivered)
        report(true);
}

std::optional<qint64> HttpConnection::deadline(const HttpServer::Limits &limits) const
{
    if (m_busy)
        return std::nullopt;
    if (!m_encrypted)
        return m_acceptedAt + limits.handshakeMilliseconds;
    if (m_requestStarted >= 0)
        return std::min(m_requestStarted + limits.requestMilliseconds, m_lastActivity + limits.stallMilliseconds);
    // A client told to come back later is given that long first, so that it finds its connection (and
    // whatever the service keeps for it) when it does.
    return m_lastActivity + limits.idleMilliseconds + std::min(m_toldToWait, limits.idleMilliseconds);
}

std::optional<HttpConnection::Rank> HttpConnection::roomRank(qint64 now, const HttpServer::Limits &limits) const
{
    if (m_busy || !m_deliveries.isEmpty())
        return std::nullopt;
    if (!m_bodyExpected)
        return Rank{1, m_lastActivity};
    // What the connection holds is its request so far.
    const qint64 elapsed = now - m_requestStarted;
    const qint64 received = m_buffer.size();
    if (elapsed >= limits.bodyGraceMilliseconds && received * 1000 < limits.minBodyBytesPerSecond * elapsed)
        return Rank{0, received * 1000 / std::max<qint64>(elapsed, 1)};
    return Rank{2, m_requestStarted};
}

void HttpConnection::readAvailable()
{
    if (m_discardRemaining > 0)
        return discardAvailable();
    if (m_closed)
        return;
    // At most one request is held here; what a client sends beyond it waits in the socket, and then
    // in the kernel, until the request before it is answered.
    const qsizetype room = MaxRequestBytes - m_buffer.size();
    if (room <= 0)
        return;
    touch();
    if (m_buffer.isEmpty() && !m_busy)
        m_requestStarted = m_lastActivity;
    m_buffer += m_socket->read(room);
    processBuffer();
}

void HttpConnection::discardAvailable()
{
    touch();
    while (m_discardRemaining > 0) {
        const QByteArray dropped = m_socket->read(std::min<qint64>(m_discardRemaining, 64 * 1024));
        if (dropped.isEmpty())
            return;
        m_discardRemaining -= dropped.size();
    }
    m_socket->disconnectFromHost();
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        close();
}

void HttpConnection::processBuffer()
{
    while (!m_busy && !m_closed) {
        const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            if (m_buffer.size() > HttpServer::MaxHeadBytes)
                failAndClose(431);
            return;
        }
        if (headEnd > HttpServer::MaxHeadBytes) {
            failAndClose(431);
            return;
        }
        const QList<QByteArray> lines = m_buffer.left(headEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        if (requestLine.size() != 3 || !isToken(requestLine[0])
            || !requestLine[2].startsWith("HTTP/1.")) {
            failAndClose(400);
            return;
        }
        HttpRequest request;
        request.method = requestLine[0];
        const QByteArray target = requestLine[1];
        if (!target.startsWith('/')) {
            failAndClose(400);
            return;
        }
        const QUrl url(QString::fromLatin1(target), QUrl::StrictMode);
        if (!url.isValid()) {
            failAndClose(400);
            return;
        }
        request.path = url.path(QUrl::FullyDecoded);
        request.query = QUrlQuery(url);
        QList<QByteArray> lengths;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0 || !isToken(line.left(colon))) {
                failAndClose(400);
                return;
            }
            request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
            if (line.left(colon).compare("Content-Length", Qt::CaseInsensitive) == 0)
                lengths.append(request.headers.last().second);
        }
        if (!request.header("Transfer-Encoding").isEmpty()) {
            failAndClose(411);
            return;
        }
        // Two lengths that differ are two ways to read the body: a request smuggled past a proxy.
        if (std::any_of(lengths.cbegin(), lengths.cend(), [&lengths](const QByteArray &l) { return l != lengths.first(); })) {
            failAndClose(400);
            return;
        }
        qsizetype length = 0;
        const QByteArray lengthText = lengths.value(0);
        if (!lengths.isEmpty()) {
            bool ok = false;
            length = lengthText.toLongLong(&ok);
            const bool digitsOnly = !lengthText.isEmpty() && std::all_of(lengthText.begin(), lengthText.end(),
                                                                         [](char c) { return c >= '0' && c <= '9'; });
            if (!ok || !digitsOnly || length < 0) {
                failAndClose(400);
                return;
            }
            if (length > HttpServer::MaxBodyBytes) {
                // The client is still sending the body: read it to the end (up to a bound) so that the
                // close does not reset the connection before the client has read the refusal.
                const qint64 unread = length - (m_buffer.size() - headEnd - 4);
                write(errorReply(413, "bad_request"), true, length <= HttpServer::MaxDiscardedBodyBytes ? unread : 0);
                return;
            }
        }
        const qsizetype bodyStart = headEnd + 4;
        m_bodyExpected = m_buffer.size() - bodyStart < length;
        if (m_bodyExpected) {
            if (request.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0
                && m_buffer.size() == bodyStart)
                m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            return;
        }
        request.body = m_buffer.mid(bodyStart, length);
        m_buffer.remove(0, bodyStart + length);
        // A large body read earlier does not keep its memory.
        if (m_buffer.capacity() > 4 * HttpServer::MaxHeadBytes)
            m_buffer.squeeze();
        m_requestStarted = m_buffer.isEmpty() ? -1 : m_server.now();

        const QByteArray connection = request.header("Connection").toLower();
        m_closeAfter = connection.contains("close")
                       || (requestLine[2] == "HTTP/1.0" && !connection.contains("keep-alive"));
        m_busy = true;
        const quint64 serial = ++m_serial;
        const Requester::Scope requester(m_alive);
        m_server.m_handler(request, HttpResponder(this, serial));
    }
}

void HttpConnection::answer(quint64 serial, HttpReply reply)
{
    if (serial != m_serial || !m_busy || m_closed) {
        if (reply.delivered)
            reply.delivered(false);
        return;
    }
    m_busy = false;
    touch();
    write(std::move(reply), m_closeAfter);
    if (!m_closed)
        processBuffer();
    if (!m_closed && !m_busy && m_socket->bytesAvailable() > 0)
        readAvailable();
}

void HttpConnection::drop(quint64 serial)
{
    if (serial != m_serial || !m_busy || m_closed)
        return;
    close();
}

void HttpConnection::failAndClose(int status)
{
    write(errorReply(status, "bad_request"), true);
}

void HttpConnection::write(HttpReply reply, bool close, qint64 thenDiscard)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status)
                     + "\r\n";
    for (const auto &[name, value] : reply.headers) {
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0
            || name.compare("Connection", Qt::CaseInsensitive) == 0)
            continue;
        out += name + ": " + value + "\r\n";
    }
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    out += close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    out += "\r\n";
    out += reply.body;
    const QByteArray retryAfter = headerValue(reply.headers, "Retry-After");
    const bool seconds = !retryAfter.isEmpty() && retryAfter.size() <= 9
                         && std::all_of(retryAfter.begin(), retryAfter.end(), [](char c) { return c >= '0' && c <= '9'; });
    m_toldToWait = seconds ? retryAfter.toLongLong() * 1000 : 0;
    if (reply.delivered)
        m_deliveries.append(std::move(reply.delivered));
    m_socket->write(out);
    if (close) {
        // The reply still goes out first. Until the socket is gone the connection counts, and a client
        // that never reads it is closed like an idle one.
        m_closed = true;
        m_bodyExpected = false;
        m_buffer.clear();
        m_discardRemaining = thenDiscard;
        if (m_discardRemaining > 0)
            return discardAvailable();
        m_socket->disconnectFromHost();
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            this->close();
    }
}

} // namespace qorvel::server
