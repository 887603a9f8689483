#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>

namespace qorvel::test {

// Serves one page to a browser on 127.0.0.1 and takes the page's reports: each POST to /report carries
// a JSON object, whose members replace those reported before; one whose "seq" is below the last one's
// arrived late (reports race each other) and is dropped. A page's title cannot carry a long field's
// HTML (browsers cut it), a report can.
//
// It can also serve the files of a folder under a path, and hand the page commands: GET
// /command?done=N is answered with the last command sent once its "id" is above N (the page says which
// it has done, so a command a reload cut short is asked for again), and held until then.
//
// A page may hold itself: its GET /hold is answered only once the test releases it.
class PageServer : public QObject {
    Q_OBJECT
public:
    explicit PageServer(QByteArray page, QObject *parent = nullptr);
    ~PageServer() override;
    bool listen();
    QString url() const;
    // Everything reported so far.
    QJsonObject reported() const { return m_reported; }

    // Serves the files under `folder` (no path that leads out of it) at `prefix` ("/editors/").
    void serveFolder(const QString &prefix, const QString &folder);
    // Offers `command` to the page, numbered: its "id", which is returned.
    int sendCommand(QJsonObject command);
    // How many holds the page has asked for so far, and whether one waits for its release.
    int holds() const { return m_holds; }
    bool holding() const { return !m_held.isEmpty(); }
    // Lets the page go on.
    void release();

private:
    void serve(class QTcpSocket *socket);
    QByteArray fileReply(const QByteArray &path) const;
    void answerCommandRequests();
    static void reply(QTcpSocket *socket, const QByteArray &response);

    QByteArray m_page;
    QTcpServer m_server;
    QJsonObject m_reported;
    QHash<QTcpSocket *, QByteArray> m_requests;
    QList<QPair<QString, QString>> m_folders;
    QJsonObject m_command;
    int m_lastCommand = 0;
    // Held requests for a command, with the id the page has done.
    QHash<QTcpSocket *, int> m_waiting;
    QList<QTcpSocket *> m_held;
    int m_holds = 0;
};

} // namespace qorvel::test
