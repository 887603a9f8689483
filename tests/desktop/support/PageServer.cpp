#include "PageServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <utility>

namespace qorvel::test {

namespace {

QByteArray contentType(const QString &path)
{
    static const QHash<QString, QByteArray> types{{QStringLiteral("html"), "text/html; charset=utf-8"},
                                                  {QStringLiteral("js"), "text/javascript; charset=utf-8"},
                                                  {QStringLiteral("mjs"), "text/javascript; charset=utf-8"},
                                                  {QStringLiteral("css"), "text/css; charset=utf-8"},
                                                  {QStringLiteral("json"), "application/json"},
                                                  {QStringLiteral("svg"), "image/svg+xml"},
                                                  {QStringLiteral("png"), "image/png"},
                                                  {QStringLiteral("woff2"), "font/woff2"}};
    return types.value(QFileInfo(path).suffix().toLower(), "application/octet-stream");
}

const QByteArray notFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// Isolated across origins (everything served is of this one origin), so that a page may share memory
// with its workers.
QByteArray ok(const QByteArray &type, const QByteArray &body)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nCache-Control: no-store\r\nConnection: close\r\n"
           "Cross-Origin-Opener-Policy: same-origin\r\nCross-Origin-Embedder-Policy: require-corp\r\n"
           "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

} // namespace

PageServer::PageServer(QByteArray page, QObject *parent) : QObject(parent), m_page(std::move(page))
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                m_requests.remove(socket);
                m_waiting.remove(socket);
                m_held.removeAll(socket);
                socket->deleteLater();
            });
        }
    });
}

PageServer::~PageServer()
{
    // Requests held for a command are still open: their sockets must not report to what has gone.
    for (QTcpSocket *socket : findChildren<QTcpSocket *>())
        socket->disconnect();
    for (QTcpSocket *socket : m_server.findChildren<QTcpSocket *>())
        socket->disconnect();
}

bool PageServer::listen() { return m_server.listen(QHostAddress::LocalHost); }

QString PageServer::url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort()); }

void PageServer::serveFolder(const QString &prefix, const QString &folder)
{
    m_folders.append({prefix, QDir(folder).canonicalPath()});
}

int PageServer::sendCommand(QJsonObject command)
{
    command.insert(QStringLiteral("id"), ++m_lastCommand);
    m_command = command;
    answerCommandRequests();
    return m_lastCommand;
}

void PageServer::release()
{
    for (QTcpSocket *socket : std::exchange(m_held, {}))
        reply(socket, "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
}

void PageServer::answerCommandRequests()
{
    const QByteArray body = QJsonDocument(m_command).toJson(QJsonDocument::Compact);
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        if (it.value() < m_lastCommand) {
            reply(it.key(), ok("application/json", body));
            it = m_waiting.erase(it);
        } else {
            ++it;
        }
    }
}

void PageServer::reply(QTcpSocket *socket, const QByteArray &response)
{
    socket->write(response);
    socket->disconnectFromHost();
}

// A file of a served folder; only a path that stays inside it, once every link and ".." is resolved.
QByteArray PageServer::fileReply(const QByteArray &path) const
{
    const QString decoded = QUrl::fromPercentEncoding(path);
    for (const auto &[prefix, folder] : m_folders) {
        if (folder.isEmpty() || !decoded.startsWith(prefix))
            continue;
        const QFileInfo file(folder + QLatin1Char('/') + decoded.mid(prefix.size()));
        const QString real = file.canonicalFilePath();
        if (real.isEmpty() || !real.startsWith(folder + QLatin1Char('/')) || !file.isFile())
            return notFound;
        QFile content(real);
        if (!content.open(QIODevice::ReadOnly))
            return notFound;
        return ok(contentType(real), content.readAll());
    }
    return notFound;
}

void PageServer::serve(QTcpSocket *socket)
{
    QByteArray &request = m_requests[socket];
    request += socket->readAll();
    const qsizetype headerEnd = request.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    const QByteArray head = request.left(headerEnd);
    qsizetype length = 0;
    for (const QByteArray &line : head.split('\n'))
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
    if (request.size() < headerEnd + 4 + length)
        return;
    const QByteArray body = request.mid(headerEnd + 4, length);
    m_requests.remove(socket);
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    const QByteArray method = requestLine.value(0);
    const QByteArray target = requestLine.value(1);
    const QByteArray path = target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
    if (method == "POST" && path == "/report") {
        const QJsonObject report = QJsonDocument::fromJson(body).object();
        const double seq = report.value(QStringLiteral("seq")).toDouble();
        if (seq >= m_reported.value(QStringLiteral("seq")).toDouble())
            for (auto it = report.begin(); it != report.end(); ++it)
                m_reported.insert(it.key(), it.value());
        reply(socket, "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
    } else if (method == "GET" && path == "/command") {
        const QUrlQuery query(QString::fromUtf8(target.mid(path.size() + 1)));
        m_waiting.insert(socket, query.queryItemValue(QStringLiteral("done")).toInt());
        answerCommandRequests();
    } else if (method == "GET" && path == "/hold") {
        ++m_holds;
        m_held.append(socket);
    } else if (method == "GET" && path == "/") {
        reply(socket, ok("text/html; charset=utf-8", m_page));
    } else if (method == "GET") {
        reply(socket, fileReply(path));
    } else {
        reply(socket, notFound);
    }
}

} // namespace qorvel::test
