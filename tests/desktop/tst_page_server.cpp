// The server that hands pages, their files and commands to the browsers of the desktop suites: a served
// folder gives nothing outside it, however the path is written, and a command waits for the page that
// has not done it yet.
#include "ClipboardProbe.h"
#include "PageServer.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace qorvel::test;

namespace {

// Sends `request` raw (no client tidies its path) and returns the whole reply once the server closes.
QByteArray exchange(const PageServer &server, const QByteArray &request, int timeoutMs = 5000)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(QUrl(server.url()).port()));
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(request);
    QByteArray reply;
    spinUntil(
        [&] {
            reply += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        timeoutMs);
    return reply + socket.readAll();
}

QByteArray get(const QByteArray &path) { return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"; }

} // namespace

class PageServerTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QDir(m_root.path()).mkpath(QStringLiteral("served/sub")));
        for (const auto &[name, text] : {std::pair{"served/sub/page.js", "inside"}, std::pair{"secret.txt", "outside"}}) {
            QFile file(m_root.filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
        QVERIFY(QFile::link(m_root.filePath(QStringLiteral("secret.txt")), m_root.filePath(QStringLiteral("served/link.txt"))));
    }

    void servesOnlyWhatIsInsideTheFolder_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<bool>("served");
        QTest::newRow("a file") << QByteArray("/files/sub/page.js") << true;
        QTest::newRow("dot segments") << QByteArray("/files/sub/../../secret.txt") << false;
        QTest::newRow("encoded dots") << QByteArray("/files/%2e%2e/secret.txt") << false;
        QTest::newRow("encoded slash") << QByteArray("/files/..%2fsecret.txt") << false;
        QTest::newRow("a link leading out") << QByteArray("/files/link.txt") << false;
        QTest::newRow("the folder itself") << QByteArray("/files/sub") << false;
        QTest::newRow("no such file") << QByteArray("/files/none.js") << false;
    }
    void servesOnlyWhatIsInsideTheFolder()
    {
        QFETCH(QByteArray, path);
        QFETCH(bool, served);
        PageServer server("page");
        server.serveFolder(QStringLiteral("/files/"), m_root.filePath(QStringLiteral("served")));
        QVERIFY(server.listen());
        const QByteArray reply = exchange(server, get(path));
        QVERIFY2(reply.startsWith(served ? "HTTP/1.1 200" : "HTTP/1.1 404"), reply.constData());
        QVERIFY(!reply.contains("outside"));
        if (served)
            QVERIFY(reply.endsWith("\r\n\r\ninside"));
    }

    // A page asks for a command with the number of the last it did: it waits while it has done the last
    // one sent, and gets the command again when a reload cut its first request short.
    void commandsWaitForThePageThatHasNotDoneThem()
    {
        PageServer server("page");
        QVERIFY(server.listen());
        QTcpSocket waiting;
        waiting.connectToHost(QHostAddress::LocalHost, quint16(QUrl(server.url()).port()));
        QVERIFY(waiting.waitForConnected(5000));
        waiting.write(get("/command?done=0"));
        QVERIFY(!spinUntil([&] { return waiting.bytesAvailable() > 0; }, 300));
        const int id = server.sendCommand({{QStringLiteral("load"), QStringLiteral("<p>x</p>")}});
        QVERIFY(spinUntil([&] { return waiting.state() == QAbstractSocket::UnconnectedState || waiting.bytesAvailable() > 0; }));
        QVERIFY(spinUntil([&] { return waiting.readAll().contains("\"load\":\"<p>x</p>\""); }));

        QVERIFY(exchange(server, get("/command?done=0")).contains("\"id\":" + QByteArray::number(id)));
        // Done: nothing more until the next command.
        QVERIFY(exchange(server, get("/command?done=" + QByteArray::number(id)), 300).isEmpty());
    }
};

QTEST_MAIN(PageServerTest)
#include "tst_page_server.moc"
