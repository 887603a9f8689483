#pragma once

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTcpServer>

namespace qorvel::test {

// Serves one page to a browser on 127.0.0.1 and takes the page's reports: each POST to /report carries
// a JSON object, whose members replace those reported before; one whose "seq" is below the last one's
// arrived late (reports race each other) and is dropped. A page's title cannot carry a long field's
// HTML (browsers cut it), a report can.
class PageServer : public QObject {
    Q_OBJECT
public:
    explicit PageServer(QByteArray page, QObject *parent = nullptr);
    bool listen();
    QString url() const;
    // Everything reported so far.
    QJsonObject reported() const { return m_reported; }

private:
    void serve(class QTcpSocket *socket);

    QByteArray m_page;
    QTcpServer m_server;
    QJsonObject m_reported;
    QHash<QTcpSocket *, QByteArray> m_requests;
};

} // namespace qorvel::test
