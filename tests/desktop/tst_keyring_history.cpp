#include "correction/history/QorvelCorrectionHistory.h"

#include "fakes/VirtualTime.h"

#include "core/UserDefaults.h"
#include "platform/Aead.h"
#include "platform/SecretStore.h"
#include "platform/SecureRandom.h"

#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QTemporaryDir>
#include <QProcess>
#include <QtTest>

using namespace qorvel;

// The history key through the session's real Secret Service (gnome-keyring in a throwaway session).
class TestKeyringHistory : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs a D-Bus session with an unlocked keyring (tests/session/run-in-session.sh)");
    }

    // Runs first, before the process holds a connection: without a service a lookup is an error,
    // never "absent".
    void storesReadsAndRemovesBinaryValues()
    {
        SecretStore &store = SecretStore::system();
        const QString account = QStringLiteral("binary");
        QCOMPARE(int(store.get(m_service, account).status), int(SecretStore::Lookup::Status::Absent));

        // Key bytes include NUL and bytes that are not UTF-8.
        QByteArray value = SecureRandom::system().bytes(32).value();
        value[0] = '\0';
        value[1] = char(0xFF);
        QCOMPARE(store.put(m_service, account, value), std::nullopt);
        SecretStore::Lookup lookup = store.get(m_service, account);
        QCOMPARE(int(lookup.status), int(SecretStore::Lookup::Status::Found));
        QCOMPARE(lookup.value, value);

        // A second put replaces the value rather than adding a second item.
        const QByteArray replacement(32, 'r');
        QCOMPARE(store.put(m_service, account, replacement), std::nullopt);
        QCOMPARE(store.get(m_service, account).value, replacement);

        // Another account of the same service is another item.
        QCOMPARE(int(store.get(m_service, QStringLiteral("other")).status), int(SecretStore::Lookup::Status::Absent));

        QCOMPARE(store.remove(m_service, account), std::nullopt);
        QCOMPARE(int(store.get(m_service, account).status), int(SecretStore::Lookup::Status::Absent));
        QCOMPARE(store.remove(m_service, account), std::nullopt); // already gone is fine
    }

    void historyRoundTripWithRealAdapters()
    {
        QTemporaryDir root;
        UserDefaults defaults;
        test::FakeWallClock clock;
        QorvelCorrectionHistory history(defaults, SecretStore::system(), Aead::system(), SecureRandom::system(), clock,
                                        root.filePath(QStringLiteral("Qorvel")), m_service);

        history.append(QString::fromUtf8("Ceci est un tset ké"), QString::fromUtf8("Ceci est un test ké"),
                       {CloudCorrectionModel::veryVeryFast}, CorrectionWritingMode::proofread);
        clock.advance(5);
        history.append("second", "Second.", {}, CorrectionWritingMode::contextual);

        const SecretStore::Lookup key =
            SecretStore::system().get(m_service, QorvelCorrectionHistory::keychainAccount());
        QCOMPARE(int(key.status), int(SecretStore::Lookup::Status::Found));
        QCOMPARE(key.value.size(), 32);

        const QList<QorvelCorrectionHistoryEntry> entries = history.load();
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0].originalText, QStringLiteral("second"));
        QCOMPARE(entries[1].correctedText, QString::fromUtf8("Ceci est un test ké"));
        QCOMPARE(entries[1].cloudModelLabel(), std::optional<QString>(QStringLiteral("Very Very Fast")));

        history.clear();
        QCOMPARE(int(SecretStore::system().get(m_service, QorvelCorrectionHistory::keychainAccount()).status),
                 int(SecretStore::Lookup::Status::Absent));
        QVERIFY(!QFile::exists(history.historyFilePath()));
    }

    // A locked keyring must read as an error, never as a missing key (which would get replaced).
    void lockedKeyringIsAnError()
    {
        SecretStore &store = SecretStore::system();
        const QString account = QStringLiteral("locked");
        QCOMPARE(store.put(m_service, account, QByteArray(32, 'k')), std::nullopt);

        QDBusInterface secrets(QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                               QStringLiteral("org.freedesktop.Secret.Service"));
        const QDBusMessage reply = secrets.call(
            QStringLiteral("Lock"),
            QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath("/org/freedesktop/secrets/collection/login")}));
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);

        const SecretStore::Lookup lookup = store.get(m_service, account);
        QCOMPARE(int(lookup.status), int(SecretStore::Lookup::Status::Error));
        QVERIFY(lookup.value.isEmpty());
    }

    // Without a session bus the keyring answers an error, never "absent". Asked in a process of its
    // own: a failed connection to the bus can stay behind in GLib and libsecret, and the other cases
    // would then fail as if the keyring were gone (or this one pass on a cached connection).
    void noSecretServiceIsAnError()
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/qorvel-no-bus"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--lookup-without-bus"), m_service});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 0);
    }

private:
    // A service of its own per run, so nothing collides with another run or a real installation.
    const QString m_service =
        QStringLiteral("com.qorvel.test.%1.local-history").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 2 && qstrcmp(argv[1], "--lookup-without-bus") == 0) {
        const QString service = QString::fromLocal8Bit(argv[2]);
        const SecretStore::Lookup lookup = SecretStore::system().get(service, QStringLiteral("nothing"));
        const std::optional<QString> putError = SecretStore::system().put(service, QStringLiteral("nothing"), "x");
        return lookup.status == SecretStore::Lookup::Status::Error && !lookup.error.isEmpty() && putError ? 0 : 1;
    }
    TestKeyringHistory test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_keyring_history.moc"
