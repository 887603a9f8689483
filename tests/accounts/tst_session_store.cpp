#include "AccountsTestSupport.h"

#include "core/Preferences.h"

#include "accounts/AuthenticatedSessionOwner.h"
#include "accounts/LatestRequestGeneration.h"
#include "accounts/QorvelAuthResponse.h"
#include "accounts/QorvelInstallationIdentity.h"
#include "accounts/SessionInvalidationPolicy.h"
#include "core/MainBundle.h"

#include <QtTest>

using namespace qorvel;

// The session record, its keyring store, the endpoint's reply format and the session-identity rules.
class TestSessionStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sessionJson_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("loads");
        QTest::addColumn<bool>("hasRefresh");
        QTest::addColumn<bool>("hasExpiry");
        QTest::newRow("complete") << QByteArray(R"({"accessToken":"a","refreshToken":"r","expiresAt":5.5,"userId":"u","userEmail":"e","signInProvider":"google"})") << true << true << true;
        QTest::newRow("null refresh") << QByteArray(R"({"accessToken":"a","refreshToken":null,"userId":"u","userEmail":"e"})") << true << false << false;
        QTest::newRow("unknown keys ignored") << QByteArray(R"({"accessToken":"a","userId":"u","userEmail":"e","extra":[1]})") << true << false << false;
        QTest::newRow("missing userEmail") << QByteArray(R"({"accessToken":"a","userId":"u"})") << false << false << false;
        QTest::newRow("null required") << QByteArray(R"({"accessToken":null,"userId":"u","userEmail":"e"})") << false << false << false;
        QTest::newRow("expiry as text") << QByteArray(R"({"accessToken":"a","userId":"u","userEmail":"e","expiresAt":"5"})") << false << false << false;
        QTest::newRow("not an object") << QByteArray("[]") << false << false << false;
        QTest::newRow("not JSON") << QByteArray("{") << false << false << false;
    }
    void sessionJson()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, loads);
        const auto session = QorvelAuthSession::fromJson(json);
        QCOMPARE(session.has_value(), loads);
        if (!session)
            return;
        QFETCH(bool, hasRefresh);
        QFETCH(bool, hasExpiry);
        QCOMPARE(session->refreshToken.has_value(), hasRefresh);
        QCOMPARE(session->expiresAt.has_value(), hasExpiry);
        // Absent optionals are left out, and the record survives its own encoding.
        const QJsonObject encoded = QJsonDocument::fromJson(session->toJson()).object();
        QCOMPARE(encoded.contains(QStringLiteral("refreshToken")), hasRefresh);
        QCOMPARE(QorvelAuthSession::fromJson(session->toJson()), session);
    }

    void shouldRefresh_data()
    {
        QTest::addColumn<std::optional<double>>("expiresIn");
        QTest::addColumn<bool>("due");
        QTest::newRow("89 s") << std::optional<double>(89) << true;
        QTest::newRow("90 s") << std::optional<double>(90) << false;
        QTest::newRow("91 s") << std::optional<double>(91) << false;
        QTest::newRow("expired") << std::optional<double>(-10) << true;
        QTest::newRow("no expiry") << std::optional<double>() << false;
    }
    void shouldRefresh()
    {
        QFETCH(std::optional<double>, expiresIn);
        QFETCH(bool, due);
        const double now = 1'800'000'000;
        QorvelAuthSession session{QStringLiteral("a"), {}, {}, QStringLiteral("u"), QStringLiteral("e"), {}};
        if (expiresIn)
            session.expiresAt = now + *expiresIn;
        QCOMPARE(session.shouldRefresh(now), due);
    }

    void legacyRecordMovesIntoTheKeyring()
    {
        test::AuthFixture f;
        const QByteArray legacy = f.session().toJson();
        f.defaults.setData(f.store.account(), legacy);
        QCOMPARE(f.store.loadSession(), std::optional(f.session()));
        QCOMPARE(f.storedBytes(), std::optional(legacy));
        QVERIFY(!f.defaults.contains(f.store.account()));

        // An unreadable legacy record, or one the keyring refuses, is removed and nobody signs in.
        test::AuthFixture g;
        g.defaults.setData(g.store.account(), "garbage");
        QCOMPARE(g.store.loadSession(), std::nullopt);
        QVERIFY(!g.defaults.contains(g.store.account()));
        g.defaults.setData(g.store.account(), legacy);
        g.secrets.putError = QStringLiteral("refused");
        QCOMPARE(g.store.loadSession(), std::nullopt);
        QVERIFY(!g.defaults.contains(g.store.account()));
    }

    void keyringItemWinsOverTheLegacyRecord()
    {
        test::AuthFixture f;
        f.secrets.setValue(f.store.service(), f.store.account(), "not a session");
        f.defaults.setData(f.store.account(), f.session().toJson());
        // An unreadable item signs nobody in, stays in place and leaves the legacy record alone.
        QCOMPARE(f.store.loadSession(), std::nullopt);
        QCOMPARE(f.storedBytes(), std::optional<QByteArray>("not a session"));
        QVERIFY(f.defaults.contains(f.store.account()));
        // The next successful store removes it.
        QVERIFY(f.store.storeSession(f.session().toJson()));
        QVERIFY(!f.defaults.contains(f.store.account()));
    }

    void lockedKeyringLeavesTheLegacyRecord()
    {
        test::AuthFixture f;
        f.defaults.setData(f.store.account(), f.session().toJson());
        f.secrets.setLocked(true);
        QCOMPARE(f.store.loadSession(), std::nullopt);
        QVERIFY(f.defaults.contains(f.store.account()));
        f.secrets.setLocked(false);
        QCOMPARE(f.store.loadSession(), std::optional(f.session()));
    }

    // A delete the keyring refuses must not let the session come back at the next start.
    void failedDeleteKeepsTheSessionFromComingBack()
    {
        test::AuthFixture f;
        QVERIFY(f.store.storeSession(f.session().toJson()));
        f.secrets.removeError = QStringLiteral("locked");
        QVERIFY(!f.store.deleteSessionData());
        QVERIFY(f.store.isClearPending());
        QVERIFY(f.storedBytes().has_value());
        QCOMPARE(f.store.loadSession(), std::nullopt);
        QVERIFY(f.storedBytes().has_value());

        // Once the keyring deletes again, the next load removes the item and the marker.
        f.secrets.removeError.reset();
        QCOMPARE(f.store.loadSession(), std::nullopt);
        QVERIFY(!f.storedBytes());
        QVERIFY(!f.store.isClearPending());

        // A new sign-in that is stored also ends the marker.
        f.secrets.removeError = QStringLiteral("locked");
        QVERIFY(!f.store.deleteSessionData());
        QVERIFY(f.store.storeSession(f.session(QStringLiteral("access-2")).toJson()));
        QCOMPARE(f.store.loadSession(), std::optional(f.session(QStringLiteral("access-2"))));
    }

    void serviceAndAccountOfTheBuild()
    {
        QCOMPARE(QorvelAuthSessionStore::keychainService(MainBundle()), QorvelAuthSessionStore::fallbackKeychainService());
        QCOMPARE(QorvelAuthSessionStore::keychainService(MainBundle({{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.qorvel.app.vps")}})),
                 QStringLiteral("com.qorvel.app.vps"));
        QorvelRuntimeConfiguration vps{QStringLiteral("com.qorvel.app.vps"), QStringLiteral("vps"), QStringLiteral("supabase"), false};
        QCOMPARE(QorvelAuthSessionStore::sessionKey(vps), QStringLiteral("qorvelSelfHostedSupabaseAuthSession"));
        vps.vpsAuthBackend = QStringLiteral("keycloak");
        QCOMPARE(QorvelAuthSessionStore::sessionKey(vps), QStringLiteral("qorvelSupabaseAuthSession"));
    }

    void replyDecoding_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<std::optional<qint64>>("expiresIn");
        QTest::newRow("integer") << QByteArray(R"({"expiresIn":3600})") << true << std::optional<qint64>(3600);
        QTest::newRow("integer written as 3600.0") << QByteArray(R"({"expiresIn":3600.0})") << true << std::optional<qint64>(3600);
        QTest::newRow("fraction") << QByteArray(R"({"expiresIn":3600.5})") << false << std::optional<qint64>();
        QTest::newRow("string") << QByteArray(R"({"expiresIn":"3600"})") << false << std::optional<qint64>();
        QTest::newRow("null is absent") << QByteArray(R"({"expiresIn":null,"user":null})") << true << std::optional<qint64>();
        QTest::newRow("user not an object") << QByteArray(R"({"user":"ada"})") << false << std::optional<qint64>();
        QTest::newRow("user id not a string") << QByteArray(R"({"user":{"id":7}})") << false << std::optional<qint64>();
        QTest::newRow("flag as string") << QByteArray(R"({"emailConfirmationRequired":"true"})") << false << std::optional<qint64>();
        QTest::newRow("unknown member") << QByteArray(R"({"other":{}})") << true << std::optional<qint64>();
        QTest::newRow("empty body") << QByteArray() << false << std::optional<qint64>();
    }
    void replyDecoding()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, readable);
        QFETCH(std::optional<qint64>, expiresIn);
        const auto response = QorvelAuthResponse::decode(body);
        QCOMPARE(response.has_value(), readable);
        if (response)
            QCOMPARE(response->expiresIn, expiresIn);
    }

    void failureCodes()
    {
        QCOMPARE(decodeAuthFailureCode(R"({"error":"session_invalid"})"), std::optional<QString>("session_invalid"));
        QCOMPARE(decodeAuthFailureCode("<html>"), std::nullopt);
        QCOMPARE(decodeAuthFailureCode(R"({"message":"x"})"), std::nullopt);
        QCOMPARE(decodeAuthFailureCode(R"({"error":5})"), std::nullopt);
    }

    void installationIdentity_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("kept");
        QTest::newRow("lower v4") << "0b6f3a52-3b8e-4d6c-9d1e-5c2f0a7b8e11" << true;
        QTest::newRow("upper v4") << "0B6F3A52-3B8E-4D6C-AD1E-5C2F0A7B8E11" << true;
        QTest::newRow("v1") << "0b6f3a52-3b8e-1d6c-9d1e-5c2f0a7b8e11" << false;
        QTest::newRow("wrong variant") << "0b6f3a52-3b8e-4d6c-cd1e-5c2f0a7b8e11" << false;
        QTest::newRow("not a UUID") << "installation" << false;
        QTest::newRow("braced") << "{0b6f3a52-3b8e-4d6c-9d1e-5c2f0a7b8e11}" << false;
    }
    void installationIdentity()
    {
        QFETCH(QString, stored);
        QFETCH(bool, kept);
        UserDefaults defaults;
        defaults.setString(QString(Preferences::installationID.key), stored);
        const QString value = QorvelInstallationIdentity::value(defaults);
        QCOMPARE(value == stored.toLower(), kept);
        QCOMPARE(value, value.toLower());
        QCOMPARE(QUuid::fromString(value).version(), QUuid::Random);
        // A kept value is stored unchanged (upper case too); a replaced one is stored as sent.
        QCOMPARE(*defaults.string(QString(Preferences::installationID.key)), kept ? stored : value);
        QCOMPARE(QorvelInstallationIdentity::value(defaults), value);
    }

    void bearerMatching_data()
    {
        QTest::addColumn<QString>("header");
        QTest::addColumn<bool>("matches");
        QTest::newRow("Bearer") << "Bearer tok" << true;
        QTest::newRow("lower case") << "bearer tok" << true;
        QTest::newRow("leading whitespace") << "  BEARER tok" << true;
        QTest::newRow("tab") << "Bearer\ttok" << true;
        QTest::newRow("two spaces") << "Bearer  tok" << false;
        QTest::newRow("trailing space") << "Bearer tok " << false;
        QTest::newRow("word alone") << "Bearer" << false;
        QTest::newRow("word and space") << "Bearer " << false;
        QTest::newRow("other scheme") << "Basic tok" << false;
        QTest::newRow("other token") << "Bearer tok2" << false;
    }
    void bearerMatching()
    {
        QFETCH(QString, header);
        QFETCH(bool, matches);
        QCOMPARE(SessionInvalidationPolicy::authorizationMatchesAccessToken(header, QStringLiteral("tok")), matches);
        QVERIFY(!SessionInvalidationPolicy::authorizationMatchesAccessToken(header, QString()));
        QVERIFY(!SessionInvalidationPolicy::authorizationMatchesAccessToken(header, std::nullopt));
    }

    void invalidationRule()
    {
        using SessionInvalidationPolicy::shouldInvalidateSession;
        QVERIFY(shouldInvalidateSession(401, QStringLiteral("session_invalid")));
        QVERIFY(shouldInvalidateSession(401, QStringLiteral("session_required")));
        QVERIFY(!shouldInvalidateSession(401, QStringLiteral("Session_Invalid")));
        QVERIFY(!shouldInvalidateSession(401, QStringLiteral("invalid_credentials")));
        QVERIFY(!shouldInvalidateSession(401, std::nullopt));
        QVERIFY(!shouldInvalidateSession(403, QStringLiteral("session_invalid")));
    }

    void requestGenerations()
    {
        LatestRequestGeneration generation;
        QCOMPARE(generation, LatestRequestGeneration());
        const auto first = generation.beginIfIdle();
        QVERIFY(first);
        QVERIFY(!generation.beginIfIdle());
        QVERIFY(!(generation == LatestRequestGeneration()));
        const QUuid second = generation.begin();
        QVERIFY(!generation.isCurrent(*first));
        QVERIFY(!generation.finish(*first));
        QVERIFY(generation.isCurrent(second));
        QVERIFY(generation.finish(second));
        QVERIFY(generation.beginIfIdle());
        generation.invalidate();
        QCOMPARE(generation, LatestRequestGeneration());
    }

    void sessionOwners()
    {
        const QorvelRuntimeConfiguration production{QStringLiteral("com.qorvel.app"), QStringLiteral("production"), {}, false};
        const QString sessionA = QStringLiteral("5f0c8a3e-1b2d-4c5e-8f9a-0b1c2d3e4f5a");
        const QString first = test::jwt({{QStringLiteral("session_id"), sessionA}, {QStringLiteral("n"), 1}});
        const QString renewed = test::jwt({{QStringLiteral("session_id"), sessionA.toUpper()}, {QStringLiteral("n"), 2}});
        const QString other = test::jwt({{QStringLiteral("session_id"), QStringLiteral("6f0c8a3e-1b2d-4c5e-8f9a-0b1c2d3e4f5a")}});
        const AuthenticatedSessionOwner owner(QStringLiteral("u"), first, production);
        QVERIFY(owner.matches(QStringLiteral("u"), renewed, production));
        QVERIFY(!owner.matches(QStringLiteral("u"), other, production));
        QVERIFY(!owner.matches(QStringLiteral("v"), first, production));
        QVERIFY(!owner.matches(std::nullopt, first, production));
        QVERIFY(!owner.matches(QStringLiteral("u"), std::nullopt, production));

        const AuthenticatedSessionOwner opaque(QStringLiteral("u"), QStringLiteral("opaque"), production);
        QVERIFY(opaque.matches(QStringLiteral("u"), QStringLiteral("opaque"), production));
        QVERIFY(!opaque.matches(QStringLiteral("u"), first, production));
    }

    void synchronizationCover()
    {
        const CloudStateSynchronizationRequest forced{QUuid::createUuid(), QStringLiteral("Bearer a"), true};
        const CloudStateSynchronizationRequest plain{QUuid::createUuid(), QStringLiteral("Bearer a"), false};
        QVERIFY(forced.covers(QStringLiteral("Bearer a"), false));
        QVERIFY(forced.covers(QStringLiteral("Bearer a"), true));
        QVERIFY(plain.covers(QStringLiteral("Bearer a"), false));
        QVERIFY(!plain.covers(QStringLiteral("Bearer a"), true));
        QVERIFY(!forced.covers(QStringLiteral("Bearer b"), false));
    }
};

QTEST_GUILESS_MAIN(TestSessionStore)
#include "tst_session_store.moc"
