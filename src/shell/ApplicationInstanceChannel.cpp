#include "shell/ApplicationInstanceChannel.h"

#include "core/AtomicFile.h"
#include "core/Logging.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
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

ApplicationInstanceChannel::~ApplicationInstanceChannel() { releaseLock(); }

QString ApplicationInstanceChannel::socketPath(const QString &bundleIdentifier)
{
    // Qt makes sure the runtime folder belongs to the user and is closed to everyone else.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return QDir(folder).filePath(bundleIdentifier + QStringLiteral(".instance"));
}

QString ApplicationInstanceChannel::lockPath() const { return m_path + QStringLiteral(".lock"); }

int ApplicationInstanceChannel::takeLock()
{
    if (m_lock >= 0)
        return 1;
    const int fd = ::open(QFile::encodeName(lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        qCWarning(logger()).noquote() << "Cannot open the instance lock:" << FileError::fromErrno(errno).describe();
        return -1;
    }
    int result = 0;
    do
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int code = errno;
        ::close(fd);
        if (code == EWOULDBLOCK)
            return 0;
        qCWarning(logger()).noquote() << "Cannot take the instance lock:" << FileError::fromErrno(code).describe();
        return -1;
    }
    m_lock = fd;
    return 1;
}

void ApplicationInstanceChannel::releaseLock()
{
    if (m_lock < 0)
        return;
    ::close(m_lock); // closing the last descriptor releases the lock
    m_lock = -1;
}

bool ApplicationInstanceChannel::answersOnSocket() const
{
    QLocalSocket probe;
    probe.connectToServer(m_path);
    if (!probe.waitForConnected(timeoutMilliseconds / 4))
        return false;
    probe.abort();
    return true;
}

bool ApplicationInstanceChannel::listen()
{
    if (isListening())
        return true;
    switch (takeLock()) {
    case 0:
        return false; // another instance runs, or is starting
    case 1:
        // Only the holder of the lock listens, so whatever socket is there was left by an instance
        // that ended without removing it.
        break;
    default:
        // Without a usable lock, fall back to asking the socket: a socket that answers belongs to a
        // running instance; one that answers nobody is replaced.
        if (answersOnSocket())
            return false;
        break;
    }
    QLocalServer::removeServer(m_path);
    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    server->setMaxPendingConnections(4);
    if (!server->listen(m_path)) {
        qCWarning(logger()) << "Cannot listen for other starts of the application:" << server->errorString();
        delete server;
        releaseLock();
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
    if (m_server) {
        m_server->close();
        m_server->deleteLater();
        m_server = nullptr;
    }
    releaseLock();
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
