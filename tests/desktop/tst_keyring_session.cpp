#include "accounts/QorvelAuthService.h"
#include "accounts/QorvelAuthSessionStore.h"

#include "core/UserDefaults.h"
#include "platform/SecretStore.h"

#include <QDateTime>
#include <QDBusArgument>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QtTest>

using namespace qorvel;

namespace {

const QString secretsService = QStringLiteral("org.freedesktop.secrets");
const QString loginCollection = QStringLiteral("/org/freedesktop/secrets/collection/login");

// A secret as the Secret Service passes it: (session, parameters, value, content type).
struct DBusSecret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

} // namespace

Q_DECLARE_METATYPE(DBusSecret)

QDBusArgument &operator<<(QDBusArgument &argument, const DBusSecret &secret)
{
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, DBusSecret &secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

namespace {

bool setLoginKeyringLocked(bool locked)
{
    QDBusInterface service(secretsService, QStringLiteral("/org/freedesktop/secrets"),
                           QStringLiteral("org.freedesktop.Secret.Service"));
    if (locked) {
        return service.call(QStringLiteral("Lock"), QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(loginCollection)}))
                   .type()
            == QDBusMessage::ReplyMessage;
    }
    // No prompter runs in the test session: unlock with the password the session script set.
    const QDBusMessage opened =
        service.call(QStringLiteral("OpenSession"), QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString())));
    if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() != 2)
        return false;
    const DBusSecret master{opened.arguments().at(1).value<QDBusObjectPath>(), {}, "session", QStringLiteral("text/plain")};
    QDBusInterface keyring(secretsService, QStringLiteral("/org/freedesktop/secrets"),
                           QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"));
    return keyring.call(QStringLiteral("UnlockWithMasterPassword"), QVariant::fromValue(QDBusObjectPath(loginCollection)),
                        QVariant::fromValue(master))
               .type()
        == QDBusMessage::ReplyMessage;
}

} // namespace

// The session through the session's real Secret Service (gnome-keyring in a throwaway session).
class TestKeyringSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs a D-Bus session with an unlocked keyring (tests/session/run-in-session.sh)");
        qDBusRegisterMetaType<DBusSecret>();
        // Another suite may have left the collection locked.
        QVERIFY(setLoginKeyringLocked(false));
    }

    void sessionRoundTrip()
    {
        UserDefaults defaults;
        QorvelAuthSessionStore store(SecretStore::system(), defaults, m_service, QStringLiteral("qorvelSupabaseAuthSession"));
        QCOMPARE(store.loadSession(), std::nullopt);

        // An older release's record moves out of the preferences into the keyring.
        const QorvelAuthSession session{QStringLiteral("access-é"), QStringLiteral("refresh"), 1.9e9,
                                        QStringLiteral("user-1"), QStringLiteral("ada@example.com"), QStringLiteral("google")};
        defaults.setData(store.account(), session.toJson());
        QCOMPARE(store.loadSession(), std::optional(session));
        QVERIFY(!defaults.contains(store.account()));
        QCOMPARE(store.loadSession(), std::optional(session));

        const QorvelAuthSession renewed{QStringLiteral("access-2"), std::nullopt, std::nullopt,
                                        QStringLiteral("user-1"), QStringLiteral("ada@example.com"), std::nullopt};
        QVERIFY(store.storeSession(renewed.toJson()));
        QCOMPARE(store.loadSession(), std::optional(renewed));
        QVERIFY(store.deleteSessionData());
        QCOMPARE(store.loadSession(), std::nullopt);
        QVERIFY(store.deleteSessionData()); // already gone is fine
    }

    // A sign-out while locked is reported, and the
    // session does not come back at the next load.
    void lockedKeyringSignOut()
    {
        UserDefaults defaults;
        QorvelAuthSessionStore store(SecretStore::system(), defaults, m_service, QStringLiteral("locked"));
        const QorvelAuthSession session{QStringLiteral("access-1"), QStringLiteral("refresh-1"), std::nullopt,
                                        QStringLiteral("user-1"), QStringLiteral("ada@example.com"), std::nullopt};
        QVERIFY(store.storeSession(session.toJson()));

        QList<QorvelDiagnosticEvent> events;
        QorvelAuthService::Dependencies dependencies;
        dependencies.loadSession = [&] { return store.loadSession(); };
        dependencies.now = [] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; };
        dependencies.storeSession = [&](const QByteArray &data) { return store.storeSession(data); };
        dependencies.deleteSession = [&] { return store.deleteSessionData(); };
        dependencies.record = [&](QorvelDiagnosticEvent event) { events << event; };
        QorvelAuthService auth(dependencies);
        QVERIFY(auth.isSignedIn());

        QVERIFY(setLoginKeyringLocked(true));

        QVERIFY(auth.invalidateSessionIfUnauthorized(QStringLiteral("Bearer access-1")));
        QVERIFY(!auth.isSignedIn());
        // The locked keyring cannot delete: that is reported, and the store remembers the sign-out.
        QCOMPARE(events, (QList<QorvelDiagnosticEvent>{QorvelDiagnosticEvent::sessionRequestRejected,
                                                       QorvelDiagnosticEvent::sessionPersistenceFailed}));
        QVERIFY(store.isClearPending());

        QorvelAuthService whileLocked(dependencies);
        QVERIFY(!whileLocked.isSignedIn());

        // Unlocked again: still gone, and a refused delete is completed now.
        QVERIFY(setLoginKeyringLocked(false));
        QorvelAuthService unlocked(dependencies);
        QVERIFY(!unlocked.isSignedIn());
        QVERIFY(!store.isClearPending());
        QCOMPARE(int(SecretStore::system().get(m_service, QStringLiteral("locked")).status),
                 int(SecretStore::Lookup::Status::Absent));
    }

private:
    const QString m_service =
        QStringLiteral("com.qorvel.test.%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
};

QTEST_GUILESS_MAIN(TestKeyringSession)
#include "tst_keyring_session.moc"
