#include "shell/ApplicationInstanceChannel.h"

#include "core/Logging.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

namespace qorvel {

namespace {

const QLoggingCategory &logger()
{
    return logCategory("App");
}

// The user at the other end of a local socket; none when the system does not say.
std::optional<uid_t> peerUser(qintptr descriptor)
{
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (descriptor < 0 || ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return std::nullopt;
    return credentials.uid;
}

bool isSameUser(qintptr descriptor)
{
    const auto user = peerUser(descriptor);
    return user && *user == ::geteuid();
}

} // namespace

ApplicationInstanceChannel::ApplicationInstanceChannel(QString socketPath, QObject *parent)
    : QObject(parent), m_path(std::move(socketPath))
{
}

ApplicationInstanceChannel::~ApplicationInstanceChannel() = default;

QString ApplicationInstanceChannel::socketPath(const QString &bundleIdentifier)
{
    // Qt makes sure the runtime folder belongs to the user and is closed to everyone else.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return QDir(folder).filePath(bundleIdentifier + QStringLiteral(".instance"));
}

bool ApplicationInstanceChannel::listen()
{
    if (isListening())
        return true;
    // A socket that answers belongs to a running instance; one left by an instance that crashed
    // answers nobody and is replaced. (Listening would replace either without a word.)
    {
        QLocalSocket probe;
        probe.connectToServer(m_path);
        if (probe.waitForConnected(timeoutMilliseconds / 4)) {
            probe.abort();
            return false;
        }
    }
    QLocalServer::removeServer(m_path);
    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    server->setMaxPendingConnections(4);
    if (!server->listen(m_path)) {
        qCWarning(logger()) << "Cannot listen for other starts of the application:" << server->errorString();
        delete server;
        return false;
    }
    m_server = server;
    connect(server, &QLocalServer::newConnection, this, &ApplicationInstanceChannel::acceptConnection);
    return true;
}

bool ApplicationInstanceChannel::isListening() const
{
    return m_server && m_server->isListening();
}

void ApplicationInstanceChannel::close()
{
    if (!m_server)
        return;
    m_server->close();
    m_server->deleteLater();
    m_server = nullptr;
}

void ApplicationInstanceChannel::acceptConnection()
{
    while (m_server && m_server->hasPendingConnections()) {
        QLocalSocket *socket = m_server->nextPendingConnection();
        if (!isSameUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // A peer that never finishes its message is dropped.
        QTimer::singleShot(timeoutMilliseconds, socket, [socket] { socket->abort(); });
        if (socket->bytesAvailable() > 0)
            readFrom(socket);
    }
}

void ApplicationInstanceChannel::readFrom(QLocalSocket *socket)
{
    if (socket->property("qorvelAnswered").toBool())
        return;
    QByteArray buffer = socket->property("qorvelBuffer").toByteArray();
    buffer += socket->read(InstanceMessage::maximumBytes + 1 - buffer.size());
    const qsizetype end = buffer.indexOf('\n');
    if (end < 0) {
        if (buffer.size() > InstanceMessage::maximumBytes)
            socket->abort();
        else
            socket->setProperty("qorvelBuffer", buffer);
        return;
    }
    socket->setProperty("qorvelAnswered", true);
    const auto message = InstanceMessage::decode(buffer.left(end + 1));
    socket->write(message ? "ok\n" : "refused\n");
    socket->flush();
    socket->disconnectFromServer();
    if (!message)
        return;
    if (message->kind == InstanceMessage::Kind::reopen)
        Q_EMIT reopenRequested();
    else
        Q_EMIT urlReceived(message->url);
}

ApplicationInstanceChannel::Delivery ApplicationInstanceChannel::forward(const QString &socketPath,
                                                                         const InstanceMessage &message)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMilliseconds))
        return Delivery::noInstance;
    // Only an instance of the same user is told anything.
    if (!isSameUser(socket.socketDescriptor())) {
        socket.abort();
        return Delivery::noInstance;
    }
    socket.write(message.encode());
    if (!socket.waitForBytesWritten(timeoutMilliseconds))
        return Delivery::noInstance;
    QByteArray answer;
    while (!answer.contains('\n') && answer.size() < 64) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(timeoutMilliseconds)) {
            answer += socket.readAll();
            break;
        }
        answer += socket.readAll();
    }
    if (answer.startsWith("ok\n"))
        return Delivery::delivered;
    return answer.isEmpty() ? Delivery::noInstance : Delivery::refused;
}

} // namespace qorvel
