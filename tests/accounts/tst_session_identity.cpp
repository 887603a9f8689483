#include "accounts/AccessTokenSessionIdentity.h"
#include "accounts/QorvelAuthService.h"
#include "accounts/QorvelAuthSession.h"
#include "core/MainBundle.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace qorvel;

namespace {

const QString kIssuer = QStringLiteral("https://auth.example.com/realms/qorvel");
const QString kSession = QStringLiteral("3f2a6c1e-8b4d-4e0f-9a71-0c5d2e6b7f18");

QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString token(const QJsonObject &payload)
{
    return QStringLiteral("eyJhbGciOiJSUzI1NiJ9.") + base64Url(QJsonDocument(payload).toJson(QJsonDocument::Compact))
        + QStringLiteral(".c2lnbmF0dXJl");
}

MainBundle vpsBundle(const QVariantMap &extra)
{
    QVariantMap info{{QStringLiteral("QorvelBuildChannel"), QStringLiteral("vps")},
                     {QStringLiteral("QorvelVPSAuthBackend"), QStringLiteral("keycloak")}};
    info.insert(extra);
    return MainBundle(info);
}

QorvelAuthSession session(const QString &userId, const QString &accessToken)
{
    return QorvelAuthSession{accessToken, std::nullopt, std::nullopt, userId, QStringLiteral("ada@example.com"),
                             std::nullopt};
}

} // namespace

class TestSessionIdentity : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { m_bundle = MainBundle::shared(); }
    void cleanup() { MainBundle::setShared(m_bundle); }

    // Builds without the test backend's own sign-in read a UUID "session_id".
    void standardBuild_data()
    {
        QTest::addColumn<QString>("accessToken");
        QTest::addColumn<std::optional<QString>>("sessionID");
        const std::optional<QString> none;
        QTest::newRow("lower-case uuid") << token({{"session_id", kSession}}) << std::optional(kSession);
        QTest::newRow("upper-case uuid, lowered") << token({{"session_id", kSession.toUpper()}})
                                                  << std::optional(kSession);
        QTest::newRow("not a uuid") << token({{"session_id", "session-1"}}) << none;
        QTest::newRow("uuid in braces") << token({{"session_id", "{" + kSession + "}"}}) << none;
        QTest::newRow("uuid with a trailing newline") << token({{"session_id", kSession + "\n"}}) << none;
        QTest::newRow("uuid as a number") << token({{"session_id", 42}}) << none;
        QTest::newRow("only sid") << token({{"sid", "abc"}}) << none;
        QTest::newRow("empty payload") << token({}) << none;
        QTest::newRow("two parts") << "a." + base64Url(QJsonDocument(QJsonObject{{"session_id", kSession}}).toJson())
                                   << none;
        QTest::newRow("four parts") << token({{"session_id", kSession}}) + ".x" << none;
        QTest::newRow("payload not base64") << "a.***.c" << none;
        QTest::newRow("payload not JSON") << "a." + base64Url("not json") + ".c" << none;
        QTest::newRow("payload a JSON array") << "a." + base64Url("[1,2]") + ".c" << none;
        QTest::newRow("empty token") << QString() << none;
    }
    void standardBuild()
    {
        QFETCH(QString, accessToken);
        QFETCH(std::optional<QString>, sessionID);
        QCOMPARE(AccessTokenSessionIdentity::sessionID(accessToken, std::optional<QString>()), sessionID);
        QorvelRuntimeConfiguration production;
        production.buildChannel = QStringLiteral("production");
        QCOMPARE(AccessTokenSessionIdentity::sessionID(accessToken, production), sessionID);
    }

    // The payload is base64url: "-" and "_" must decode, with or without missing padding.
    void urlSafeAlphabetAndPadding()
    {
        bool sawUrlAlphabet = false;
        for (int pad = 0; pad < 3; ++pad) {
            const QString accessToken =
                token({{"session_id", kSession}, {"x", QString(pad, QLatin1Char('a')) + "~~~???~~~???"}});
            const QString payload = accessToken.section(QLatin1Char('.'), 1, 1);
            sawUrlAlphabet = sawUrlAlphabet || payload.contains(QLatin1Char('-')) || payload.contains(QLatin1Char('_'));
            QCOMPARE(AccessTokenSessionIdentity::sessionID(accessToken, std::optional<QString>()), std::optional(kSession));
        }
        QVERIFY(sawUrlAlphabet);
    }

    // The test backend's own sign-in: "sid" of a token from exactly the configured issuer.
    void testBackendBuild_data()
    {
        QTest::addColumn<QVariantMap>("bundle");
        QTest::addColumn<QString>("accessToken");
        QTest::addColumn<std::optional<QString>>("sessionID");
        const std::optional<QString> none;
        const QVariantMap issuer{{"QorvelVPSAuthIssuer", kIssuer}};
        const QString sid256(256, QLatin1Char('a'));
        QTest::newRow("issuer and sid") << issuer << token({{"iss", kIssuer}, {"sid", "Ab-_09"}})
                                        << std::optional<QString>("Ab-_09");
        QTest::newRow("sid of 256 bytes") << issuer << token({{"iss", kIssuer}, {"sid", sid256}})
                                          << std::optional(sid256);
        QTest::newRow("sid of 257 bytes") << issuer << token({{"iss", kIssuer}, {"sid", sid256 + "a"}}) << none;
        QTest::newRow("sid with a dot") << issuer << token({{"iss", kIssuer}, {"sid", "a.b"}}) << none;
        QTest::newRow("sid not ASCII") << issuer << token({{"iss", kIssuer}, {"sid", "caf\u00e9"}}) << none;
        QTest::newRow("empty sid") << issuer << token({{"iss", kIssuer}, {"sid", ""}}) << none;
        QTest::newRow("issuer with trailing slash") << issuer << token({{"iss", kIssuer + "/"}, {"sid", "abc"}}) << none;
        QTest::newRow("no iss") << issuer << token({{"sid", "abc"}}) << none;
        QTest::newRow("session_id is not read") << issuer << token({{"iss", kIssuer}, {"session_id", kSession}})
                                                << none;
        QTest::newRow("no issuer configured") << QVariantMap() << token({{"iss", kIssuer}, {"sid", "abc"}}) << none;
        QTest::newRow("issuer over http") << QVariantMap{{"QorvelVPSAuthIssuer", "http://auth.example.com/realms/qorvel"}}
                                          << token({{"iss", "http://auth.example.com/realms/qorvel"}, {"sid", "abc"}})
                                          << none;
        QTest::newRow("issuer of another type") << QVariantMap{{"QorvelVPSAuthIssuer", 5}}
                                                << token({{"iss", kIssuer}, {"sid", "abc"}}) << none;
        QTest::newRow("supabase backend reads session_id")
            << QVariantMap{{"QorvelVPSAuthBackend", "supabase"}} << token({{"iss", kIssuer}, {"session_id", kSession}})
            << std::optional(kSession);
    }
    void testBackendBuild()
    {
        QFETCH(QVariantMap, bundle);
        QFETCH(QString, accessToken);
        QFETCH(std::optional<QString>, sessionID);
        MainBundle::setShared(vpsBundle(bundle));
        QCOMPARE(session(QStringLiteral("user-1"), accessToken).sessionID(), sessionID);
    }

    void correctionResumeScope()
    {
        const QString other = QStringLiteral("9b1deb4d-3b7d-4bad-9bdd-2b0d7b3dcb6d");
        const auto first = session(QStringLiteral("user-1"), token({{"session_id", kSession}}));
        QCOMPARE(first.correctionResumeScope(), std::optional<QString>(QStringLiteral("user-1:") + kSession));
        // A renewed token of the same server session keeps the scope; another server session does not.
        const auto renewed = session(QStringLiteral("user-1"), token({{"session_id", kSession}, {"exp", 99}}));
        QCOMPARE(renewed.correctionResumeScope(), first.correctionResumeScope());
        const auto second = session(QStringLiteral("user-1"), token({{"session_id", other}}));
        QVERIFY(second.correctionResumeScope() != first.correctionResumeScope());
        QCOMPARE(session(QStringLiteral("user-1"), QStringLiteral("opaque")).correctionResumeScope(),
                 std::optional<QString>());
    }

    void authServicePublishesTheLoadedSession()
    {
        QorvelAuthService signedOut;
        QVERIFY(!signedOut.isSignedIn());
        QVERIFY(!signedOut.session());

        const auto stored = session(QStringLiteral("user-1"), QStringLiteral("token"));
        QorvelAuthService signedIn(QorvelAuthService::Dependencies{[stored] { return std::optional(stored); }});
        QVERIFY(signedIn.isSignedIn());
        QCOMPARE(signedIn.session(), std::optional(stored));
        QCOMPARE(signedIn.property("isSignedIn"), QVariant(true));
    }

private:
    MainBundle m_bundle;
};

QTEST_MAIN(TestSessionIdentity)
#include "tst_session_identity.moc"
