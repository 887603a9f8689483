#pragma once

#include "shell/InstanceMessage.h"

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace qorvel {

// Keeps one running instance per user and build: the start that holds the lock beside the socket
// listens on a socket only its user can reach, in the user's runtime folder; later starts hand it
// their message and end. The lock is held for the life of the instance and released by the system
// when the process ends, however it ends.
class ApplicationInstanceChannel : public QObject {
    Q_OBJECT
public:
    enum class Delivery { delivered, refused, noInstance };

    // How long a second start waits for the running instance, and how long the running instance
    // keeps a connection that has not finished its message.
    static constexpr int timeoutMilliseconds = 2000;

    explicit ApplicationInstanceChannel(QString socketPath, QObject *parent = nullptr);
    ~ApplicationInstanceChannel() override;

    // "<runtime folder>/<bundle identifier>.instance"
    static QString socketPath(const QString &bundleIdentifier);
    // The lock file beside the socket: "<socket path>.lock".
    QString lockPath() const;

    // Becomes the running instance. False when another instance holds the lock (it may not listen
    // yet) or the socket cannot be made.
    bool listen();
    bool isListening() const;
    void close();

    // Gives `message` to the running instance and waits for its answer.
    static Delivery forward(const QString &socketPath, const InstanceMessage &message);

Q_SIGNALS:
    void reopenRequested();
    void urlReceived(const QString &url);

private:
    // 1: taken; 0: another process holds it; -1: the lock file cannot be used.
    int takeLock();
    void releaseLock();
    bool answersOnSocket() const;
    void acceptConnection();
    void readFrom(QLocalSocket *socket);

    QString m_path;
    QLocalServer *m_server = nullptr;
    int m_lock = -1;
};

} // namespace qorvel
