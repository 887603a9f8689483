#include "StandinHttpServer.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QSslServer>
#include <QSslSocket>
#include <QUrl>

namespace qorvel::standin {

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

HttpReply jsonReply(int status, const QJsonObject &body)
{
    HttpReply reply;
    reply.status = status;
    reply.headers = {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}};
    reply.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return reply;
}

HttpReply errorReply(int status, const char *code)
{
    return jsonReply(status, {{QStringLiteral("error"), QString::fromLatin1(code)}});
}

QByteArray headerValue(const HeaderList &headers, const QByteArray &name)
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

HttpResponder::HttpResponder(StandinHttpConnection *connection, quint64 serial)
    : m_connection(connection), m_serial(serial)
{
}

void HttpResponder::reply(const HttpReply &reply) const
{
    if (m_connection)
        m_connection->answer(m_serial, reply);
}

void HttpResponder::dropConnection() const
{
    if (m_connection)
        m_connection->drop(m_serial);
}

StandinHttpServer::StandinHttpServer(Handler handler, QObject *parent)
    : QObject(parent), m_handler(std::move(handler))
{
}

StandinHttpServer::~StandinHttpServer() = default;

bool StandinHttpServer::listen(const QSslConfiguration &configuration, quint16 port, QString *error)
{
    delete m_server;
    m_server = new QSslServer(this);
    m_server->setSslConfiguration(configuration);
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &StandinHttpServer::acceptPending);
    if (!m_server->listen(QHostAddress::LocalHost, port)) {
        if (error)
            *error = QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(port).arg(m_server->errorString());
        return false;
    }
    return true;
}

quint16 StandinHttpServer::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

void StandinHttpServer::acceptPending()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        auto *ssl = qobject_cast<QSslSocket *>(socket);
        if (!ssl) {
            socket->deleteLater();
            continue;
        }
        new StandinHttpConnection(ssl, m_handler, this);
    }
}

StandinHttpConnection::StandinHttpConnection(QSslSocket *socket, StandinHttpServer::Handler handler,
                                             QObject *parent)
    : QObject(parent), m_socket(socket), m_handler(std::move(handler))
{
    socket->setParent(this);
    connect(socket, &QIODevice::readyRead, this, &StandinHttpConnection::readAvailable);
    connect(socket, &QAbstractSocket::disconnected, this, [this] {
        m_closed = true;
        deleteLater();
    });
    // A failed handshake or a reset ends the connection too.
    connect(socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (m_socket->state() == QAbstractSocket::UnconnectedState && !m_closed) {
            m_closed = true;
            deleteLater();
        }
    });
    if (socket->bytesAvailable() > 0)
        readAvailable();
}

void StandinHttpConnection::readAvailable()
{
    m_buffer += m_socket->readAll();
    processBuffer();
}

void StandinHttpConnection::processBuffer()
{
    while (!m_busy && !m_closed) {
        const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            if (m_buffer.size() > StandinHttpServer::MaxHeadBytes)
                failAndClose(431);
            return;
        }
        if (headEnd > StandinHttpServer::MaxHeadBytes) {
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
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0 || !isToken(line.left(colon))) {
                failAndClose(400);
                return;
            }
            request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
        }
        if (!request.header("Transfer-Encoding").isEmpty()) {
            failAndClose(411);
            return;
        }
        qsizetype length = 0;
        const QByteArray lengthText = request.header("Content-Length");
        if (!lengthText.isEmpty()) {
            bool ok = false;
            length = lengthText.toLongLong(&ok);
            const bool digitsOnly = std::all_of(lengthText.begin(), lengthText.end(),
                                                [](char c) { return c >= '0' && c <= '9'; });
            if (!ok || !digitsOnly || length < 0) {
                failAndClose(400);
                return;
            }
            if (length > StandinHttpServer::MaxBodyBytes) {
                failAndClose(413);
                return;
            }
        }
        const qsizetype bodyStart = headEnd + 4;
        if (m_buffer.size() - bodyStart < length) {
            if (request.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0
                && m_buffer.size() == bodyStart)
                m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            return;
        }
        request.body = m_buffer.mid(bodyStart, length);
        m_buffer.remove(0, bodyStart + length);

        const QByteArray connection = request.header("Connection").toLower();
        m_closeAfter = connection.contains("close")
                       || (requestLine[2] == "HTTP/1.0" && !connection.contains("keep-alive"));
        m_busy = true;
        const quint64 serial = ++m_serial;
        m_handler(request, HttpResponder(this, serial));
    }
}

void StandinHttpConnection::answer(quint64 serial, const HttpReply &reply)
{
    if (serial != m_serial || !m_busy || m_closed)
        return;
    m_busy = false;
    write(reply, m_closeAfter);
    if (!m_closed)
        processBuffer();
}

void StandinHttpConnection::drop(quint64 serial)
{
    if (serial != m_serial || !m_busy || m_closed)
        return;
    m_busy = false;
    m_closed = true;
    m_socket->abort();
    deleteLater();
}

void StandinHttpConnection::failAndClose(int status)
{
    write(errorReply(status, "bad_request"), true);
}

void StandinHttpConnection::write(const HttpReply &reply, bool close)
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
    m_socket->write(out);
    if (close) {
        m_closed = true;
        m_socket->disconnectFromHost();
    }
}

} // namespace qorvel::standin
