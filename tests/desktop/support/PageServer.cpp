#include "PageServer.h"

#include <QJsonDocument>
#include <QTcpSocket>

namespace qorvel::test {

PageServer::PageServer(QByteArray page, QObject *parent) : QObject(parent), m_page(std::move(page))
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                m_requests.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

bool PageServer::listen() { return m_server.listen(QHostAddress::LocalHost); }

QString PageServer::url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort()); }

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
    QByteArray reply;
    if (head.startsWith("POST /report")) {
        const QJsonObject report = QJsonDocument::fromJson(body).object();
        const double seq = report.value(QStringLiteral("seq")).toDouble();
        if (seq >= m_reported.value(QStringLiteral("seq")).toDouble())
            for (auto it = report.begin(); it != report.end(); ++it)
                m_reported.insert(it.key(), it.value());
        reply = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
    } else if (head.startsWith("GET / ")) {
        reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                "Connection: close\r\nContent-Length: "
              + QByteArray::number(m_page.size()) + "\r\n\r\n" + m_page;
    } else {
        reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    }
    m_requests.remove(socket);
    socket->write(reply);
    socket->disconnectFromHost();
}

} // namespace qorvel::test
