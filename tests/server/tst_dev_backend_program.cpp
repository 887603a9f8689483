#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>

// The service as a program: what scripts/run relies on.
class tst_dev_backend_program : public QObject {
    Q_OBJECT

    // Reads the program's console until it shows `text` (or has nothing more to say).
    static bool readUntil(QProcess &program, QByteArray &console, const QByteArray &text)
    {
        for (;;) {
            console += program.readAllStandardOutput();
            if (console.contains(text))
                return true;
            if (!program.waitForReadyRead(10000))
                return false;
        }
    }

private Q_SLOTS:
    void startsPrintsAndStops()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString data = dir.filePath(QStringLiteral("service"));
        QProcess program;
        program.setProgram(QStringLiteral(QORVEL_DEV_BACKEND));
        program.setArguments({QStringLiteral("--data-dir"), data, QStringLiteral("--port"), QStringLiteral("0")});
        program.start();
        QVERIFY(program.waitForStarted());

        QByteArray console;
        QVERIFY2(readUntil(program, console, "  data "), console.constData());
        QVERIFY(console.contains("Qorvel local service at https://127.0.0.1:"));

        QFile stateFile(QDir(data).filePath(QStringLiteral("service.json")));
        QVERIFY(stateFile.open(QIODevice::ReadOnly));
        const QJsonObject state = QJsonDocument::fromJson(stateFile.readAll()).object();
        stateFile.close();
        const QUrl outbox(state[QStringLiteral("outboxUrl")].toString());
        QVERIFY(console.contains(outbox.toString().toUtf8()));
        QCOMPARE(state[QStringLiteral("caFile")].toString(), QDir(data).filePath(QStringLiteral("ca.pem")));

        // A sign-up's confirmation e-mail appears on the console; the outbox page answers over TLS
        // trusting only the service's authority.
        QNetworkAccessManager network;
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(QSslCertificate::fromPath(state[QStringLiteral("caFile")].toString()));
        QNetworkRequest signUp(QUrl(state[QStringLiteral("authUrl")].toString()));
        signUp.setSslConfiguration(tls);
        signUp.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        QNetworkReply *reply = network.post(signUp, QByteArray(R"({"action":"sign_up","email":"ada@example.com",)"
                                                               R"("password":"analytical","installationId":)"
                                                               R"("3f1c1a2e-5b6d-4e7f-8a9b-0c1d2e3f4a5b"})"));
        QSignalSpy signedUp(reply, &QNetworkReply::finished);
        QVERIFY(signedUp.wait(10000));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QVERIFY2(readUntil(program, console, "outbox: confirmation e-mail to ada@example.com: https://127.0.0.1:"),
                 console.constData());

        // An address that carries terminal control codes reaches the console escaped.
        const QJsonObject hostileSignUp{{QStringLiteral("action"), QStringLiteral("sign_up")},
                                        {QStringLiteral("email"), QStringLiteral("ev\x1b]0;x\ail@example.com")},
                                        {QStringLiteral("password"), QStringLiteral("analytical")},
                                        {QStringLiteral("installationId"), QStringLiteral("3f1c1a2e-5b6d-4e7f-8a9b-0c1d2e3f4a5b")}};
        QNetworkReply *hostile = network.post(signUp, QJsonDocument(hostileSignUp).toJson(QJsonDocument::Compact));
        QSignalSpy hostileDone(hostile, &QNetworkReply::finished);
        QVERIFY(hostileDone.wait(10000));
        QCOMPARE(hostile->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QVERIFY2(readUntil(program, console, "e-mail to ev\\u001b]0;x\\u0007il@example.com"), console.constData());
        QVERIFY(!console.contains('\x1b') && !console.contains('\a'));

        QNetworkRequest page(outbox);
        page.setSslConfiguration(tls);
        QNetworkReply *pageReply = network.get(page);
        QSignalSpy pageDone(pageReply, &QNetworkReply::finished);
        QVERIFY(pageDone.wait(10000));
        QCOMPARE(pageReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QVERIFY(pageReply->readAll().contains("ada@example.com"));
        // Only with the secret of its address.
        QVERIFY(outbox.path().startsWith(QStringLiteral("/outbox/")));
        QNetworkRequest guessed(QUrl(state[QStringLiteral("baseUrl")].toString() + QStringLiteral("/outbox")));
        guessed.setSslConfiguration(tls);
        QNetworkReply *guessedReply = network.get(guessed);
        QSignalSpy guessedDone(guessedReply, &QNetworkReply::finished);
        QVERIFY(guessedDone.wait(10000));
        QCOMPARE(guessedReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);

        // Stopped, it removes its state file.
        program.terminate();
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(!stateFile.exists());
    }

    // One service a data folder: a second start on it is refused and leaves the first one's state
    // alone; a service that died (no clean exit) does not keep its folder from the next one.
    void oneServiceADataFolder()
    {
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("service"));
        const QStringList arguments{QStringLiteral("--data-dir"), data, QStringLiteral("--port"), QStringLiteral("0")};
        QProcess first;
        first.start(QStringLiteral(QORVEL_DEV_BACKEND), arguments);
        QByteArray console;
        QVERIFY2(readUntil(first, console, "  data "), console.constData());
        QFile stateFile(QDir(data).filePath(QStringLiteral("service.json")));
        QVERIFY(stateFile.open(QIODevice::ReadOnly));
        const QByteArray state = stateFile.readAll();
        stateFile.close();

        QProcess second;
        second.start(QStringLiteral(QORVEL_DEV_BACKEND), arguments);
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 3);
        QVERIFY2(second.readAllStandardError().contains(
                     "another local Qorvel service (pid " + QByteArray::number(first.processId()) + ") uses the data folder"),
                 "the holder is named");
        QVERIFY(stateFile.open(QIODevice::ReadOnly));
        QCOMPARE(stateFile.readAll(), state);
        stateFile.close();

        first.kill();
        QVERIFY(first.waitForFinished(10000));
        QProcess next;
        next.start(QStringLiteral(QORVEL_DEV_BACKEND), arguments);
        QByteArray nextConsole;
        QVERIFY2(readUntil(next, nextConsole, "  data "), nextConsole.constData());
        next.terminate();
        QVERIFY(next.waitForFinished(10000));
        QCOMPARE(next.exitCode(), 0);
    }

    void refusesABadPort()
    {
        QProcess program;
        program.start(QStringLiteral(QORVEL_DEV_BACKEND), {QStringLiteral("--port"), QStringLiteral("70000")});
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitCode(), 2);
    }
};

QTEST_GUILESS_MAIN(tst_dev_backend_program)
#include "tst_dev_backend_program.moc"
