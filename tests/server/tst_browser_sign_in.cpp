#include "server/LocalQorvelService.h"
#include "server/accounts/EmailAccounts.h"
#include "server/routing/Router.h"
#include "server/signin/Authenticators.h"
#include "server/signin/GoogleSignIn.h"
#include "server/support/Crypto.h"
#include "server/accounts/PasswordHasher.h"
#include "server/support/Totp.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

using namespace qorvel::server;

namespace {

QString s256(const QString &verifier)
{
    return QString::fromLatin1(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

const QString verifier = QStringLiteral("v").repeated(43);
const QString installation = QStringLiteral("0b6f3a52-3b8e-4d6c-9d1e-5c2f0a7b8e11");

} // namespace

class tst_browser_sign_in : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<LocalQorvelService> m_service;
    qint64 m_now = 1'900'000'000;

    // The service's routes without a connection. Actions that check a password answer once its hash
    // is done, on the service's thread.
    HttpReply serve(const HttpRequest &request)
    {
        const auto reply = std::make_shared<std::optional<HttpReply>>();
        m_service->router()->dispatch(request, [reply](const HttpReply &r) { *reply = r; });
        [&] { QVERIFY(QTest::qWaitFor([&] { return reply->has_value(); }, 20000)); }();
        return reply->value_or(HttpReply{0, {}, {}});
    }
    JsonReply call(const QJsonObject &payload, const QByteArray &authorization = {})
    {
        HttpRequest request{"POST", QStringLiteral("/api/auth"), {}, {{"Content-Type", "application/json"}},
                            QJsonDocument(payload).toJson(QJsonDocument::Compact)};
        if (!authorization.isEmpty())
            request.headers.append({"Authorization", authorization});
        const HttpReply reply = serve(request);
        return {reply.status, QJsonDocument::fromJson(reply.body).object()};
    }
    HttpReply page(const QByteArray &method, const QUrl &url, const QByteArray &form = {})
    {
        return serve({method, url.path(), QUrlQuery(url), {}, form});
    }
    static QByteArray location(const HttpReply &reply) { return headerValue(reply.headers, "Location"); }
    // Opens the consent page of `oauthURL` and answers it; the callback link.
    QUrl consent(const QString &oauthURL, const QString &decision)
    {
        const HttpReply consentPage = page("GET", QUrl(oauthURL));
        if (consentPage.status != 200)
            return {};
        const QString request = QUrlQuery(QUrl(oauthURL)).queryItemValue(QStringLiteral("request"));
        return QUrl(QString::fromUtf8(location(page("POST", QUrl(QStringLiteral("/oauth/google/consent")),
                                                     "request=" + request.toLatin1() + "&decision=" + decision.toLatin1()))));
    }
    QString googleCode(const QString &challenge)
    {
        const JsonReply start = call({{"action", "start_google_oauth"}, {"codeChallenge", challenge}, {"installationId", installation}});
        return QUrlQuery(consent(start.body["oauthURL"].toString(), "allow")).queryItemValue("code");
    }
    QByteArray bearerFor(const JsonReply &session) { return "Bearer " + session.body["accessToken"].toString().toLatin1(); }

private Q_SLOTS:
    void init()
    {
        LocalQorvelService::Options options;
        options.dataDirectory = m_dir.path() + QStringLiteral("/") + QString::fromLatin1(QTest::currentTestFunction());
        options.appScheme = QStringLiteral("qorvel");
        m_service = std::make_unique<LocalQorvelService>(options);
        m_service->setClock([this] { return m_now; });
        QVERIFY(m_service->start());
    }
    void cleanup() { m_service.reset(); }

    void totp()
    {
        // RFC 6238, appendix B (SHA-1), last six digits.
        const QByteArray secret("12345678901234567890");
        QCOMPARE(Totp::code(secret, 59), QStringLiteral("287082"));
        QCOMPARE(Totp::code(secret, 1111111109), QStringLiteral("081804"));
        QCOMPARE(Totp::code(secret, 1234567890), QStringLiteral("005924"));
        QVERIFY(Totp::verify(secret, QStringLiteral("081804"), 1111111109 + 30));
        QVERIFY(!Totp::verify(secret, QStringLiteral("081804"), 1111111109 + 90));
        QVERIFY(!Totp::verify(secret, QStringLiteral("81804"), 1111111109));
        QCOMPARE(Totp::base32("foobar"), QStringLiteral("MZXW6YTBOI"));
    }

    void googleCodesAreBoundAndSingleUse()
    {
        const QString code = googleCode(s256(verifier));
        QVERIFY(!code.isEmpty());
        const QJsonObject wrong{{"action", "complete_google_oauth"}, {"authCode", code},
                                {"codeVerifier", QString(43, 'w')}, {"installationId", installation}};
        QCOMPARE(call(wrong).status, 401);
        QJsonObject right = wrong;
        right["codeVerifier"] = verifier;
        QCOMPARE(call(right).body["error"].toString(), QStringLiteral("google_auth_failed")); // already spent

        right["authCode"] = googleCode(s256(verifier));
        const JsonReply session = call(right);
        QCOMPARE(session.status, 200);
        QCOMPARE(session.body["user"].toObject()["provider"].toString(), QStringLiteral("google"));
        QCOMPARE(session.body["user"].toObject()["email"].toString(), m_service->googleSignIn()->googleTestEmail());

        // Refusing consent sends the user back with an error, and no code.
        const JsonReply start = call({{"action", "start_google_oauth"}, {"codeChallenge", s256(verifier)}, {"installationId", installation}});
        const QUrl denied = consent(start.body["oauthURL"].toString(), "deny");
        QCOMPARE(denied.scheme(), QStringLiteral("qorvel"));
        QCOMPARE(QUrlQuery(denied).queryItemValue("error"), QStringLiteral("access_denied"));
        QVERIFY(!QUrlQuery(denied).hasQueryItem("code"));
        // A consent is answered once: answered again, its request has expired and hands out no code.
        const QByteArray spent = QUrlQuery(QUrl(start.body["oauthURL"].toString())).queryItemValue("request").toLatin1();
        const HttpReply again = page("POST", QUrl(QStringLiteral("/oauth/google/consent")), "request=" + spent + "&decision=allow");
        QCOMPARE(again.status, 410);
        QVERIFY(location(again).isEmpty());
    }

    void issuerSignIn()
    {
        QVERIFY(m_service->createConfirmedUser(QStringLiteral("ada@example.com"), QStringLiteral("correct horse")));
        const QString state = QString(43, 's');
        const JsonReply start = call({{"action", "start_vps_auth"}, {"state", state}, {"codeChallenge", s256(verifier)}});
        const QUrl authorize(start.body["oauthURL"].toString());
        QCOMPARE(authorize.path(), QStringLiteral("/realms/qorvelvps/protocol/openid-connect/auth"));
        QCOMPARE(page("GET", authorize).status, 200);

        // Never a redirect to an address the client did not register.
        QUrl foreign = authorize;
        QUrlQuery foreignQuery(foreign);
        foreignQuery.removeAllQueryItems("redirect_uri");
        foreignQuery.addQueryItem("redirect_uri", "https://evil.example/cb");
        foreign.setQuery(foreignQuery);
        QCOMPARE(page("GET", foreign).status, 400);

        const QByteArray fields = QUrlQuery(authorize).query(QUrl::FullyEncoded).toLatin1() + "&email=ada%40example.com";
        const HttpReply refused = page("POST", authorize, fields + "&password=wrong");
        QCOMPARE(refused.status, 401);
        QVERIFY(location(refused).isEmpty());
        const QUrl callback(QString::fromUtf8(location(page("POST", authorize, fields + "&password=correct+horse"))));
        QCOMPARE(callback.toString(QUrl::RemoveQuery), QStringLiteral("qorvelvps://auth/callback"));
        QCOMPARE(QUrlQuery(callback).queryItemValue("state"), state);
        const QString code = QUrlQuery(callback).queryItemValue("code");
        // The issuer's code is no Google code.
        QCOMPARE(call({{"action", "complete_google_oauth"}, {"authCode", code}, {"codeVerifier", verifier}, {"installationId", installation}}).status, 401);
    }

    // Whatever the account behind an address, a password sign-in costs one password hash, so its
    // time tells nothing; by the endpoint and by the issuer's sign-in page alike.
    void everySignInCostsOneHash()
    {
        const QString googleOnly = m_service->googleSignIn()->googleTestEmail();
        QCOMPARE(call({{"action", "complete_google_oauth"}, {"authCode", googleCode(s256(verifier))},
                       {"codeVerifier", verifier}, {"installationId", installation}}).status, 200);
        QVERIFY(m_service->createConfirmedUser(QStringLiteral("known@example.com"), QStringLiteral("right password")));
        QCOMPARE(call({{"action", "sign_up"}, {"email", "waiting@example.com"}, {"password", "right password"},
                       {"installationId", installation}}).status, 200);
        PasswordHasher *passwords = m_service->passwords();
        const QList<std::pair<QString, QString>> attempts = {
            {QStringLiteral("nobody@example.com"), QStringLiteral("any password")},
            {googleOnly, QStringLiteral("any password")},
            {QStringLiteral("waiting@example.com"), QStringLiteral("right password")},
            {QStringLiteral("known@example.com"), QStringLiteral("wrong password")},
            {QStringLiteral("known@example.com"), QStringLiteral("right password")}};
        for (const auto &[email, password] : attempts) {
            const quint64 before = passwords->hashesComputed();
            call({{"action", "sign_in"}, {"email", email}, {"password", password}, {"installationId", installation}});
            QCOMPARE(passwords->hashesComputed(), before + 1);
        }

        const QString state = QString(43, 's');
        const QUrl authorize(call({{"action", "start_vps_auth"}, {"state", state}, {"codeChallenge", s256(verifier)}})
                                 .body["oauthURL"].toString());
        const QByteArray fields = QUrlQuery(authorize).query(QUrl::FullyEncoded).toLatin1() + "&password=any";
        for (const QByteArray &email : {QByteArray("nobody%40example.com"), QUrl::toPercentEncoding(googleOnly)}) {
            const quint64 before = passwords->hashesComputed();
            QCOMPARE(page("POST", authorize, fields + "&email=" + email).status, 401);
            QCOMPARE(passwords->hashesComputed(), before + 1);
        }
    }

    void deletionNeedsTheAuthenticatorCode()
    {
        const QString email = QStringLiteral("grace@example.com");
        const QString password = QStringLiteral("hopper compiler");
        QVERIFY(m_service->createConfirmedUser(email, password));
        const QByteArray secret = m_service->authenticators()->requireAuthenticator(email);
        QCOMPARE(secret.size(), 20);
        QCOMPARE(m_service->authenticators()->requireAuthenticator(email), secret);
        QCOMPARE(m_service->outbox().size(), 1);
        QVERIFY(m_service->outbox().first().link.toString().contains(Totp::base32(secret)));

        const JsonReply session = call({{"action", "sign_in"}, {"email", email}, {"password", password}, {"installationId", installation}});
        const QByteArray bearer = bearerFor(session);
        const QJsonObject deletion{{"action", "delete_account"}, {"password", password}};
        QCOMPARE(call(deletion, bearer).body["error"].toString(), QStringLiteral("mfa_required"));
        QJsonObject withCode = deletion;
        withCode["mfaCode"] = QStringLiteral("12345");
        QCOMPARE(call(withCode, bearer).body["error"].toString(), QStringLiteral("invalid_mfa_code"));
        withCode["password"] = QStringLiteral("wrong password");
        withCode["mfaCode"] = Totp::code(secret, m_now);
        QCOMPARE(call(withCode, bearer).body["error"].toString(), QStringLiteral("reauthentication_failed"));
        withCode["password"] = password;
        QCOMPARE(call(withCode, bearer).status, 200);

        // Gone with everything it held: its session, its refresh token, its credits.
        QVERIFY(m_service->availableCredits(email) < 0);
        QCOMPARE(call(withCode, bearer).status, 401);
        QCOMPARE(call({{"action", "refresh"}, {"refreshToken", session.body["refreshToken"].toString()}}).status, 401);
    }

    void googleVerificationSpeaksForItsAccountOnly()
    {
        QVERIFY(m_service->createConfirmedUser(QStringLiteral("linus@example.com"), QStringLiteral("penguin power")));
        const JsonReply emailSession = call({{"action", "sign_in"}, {"email", "linus@example.com"}, {"password", "penguin power"}, {"installationId", installation}});
        const QJsonObject start{{"action", "start_google_reauthentication"}, {"codeChallenge", s256(verifier)}};
        QCOMPARE(call(start, bearerFor(emailSession)).body["error"].toString(), QStringLiteral("reauthentication_failed"));

        const JsonReply googleSession = call({{"action", "complete_google_oauth"}, {"authCode", googleCode(s256(verifier))},
                                              {"codeVerifier", verifier}, {"installationId", installation}});
        const QByteArray bearer = bearerFor(googleSession);
        const JsonReply started = call(start, bearer);
        QCOMPARE(started.status, 200);
        const QString proof = started.body["reauthenticationProof"].toString();
        QCOMPARE(proof.size(), 43);
        QCOMPARE(started.body["mfaRequired"].toBool(), false);
        // Deleting before the verification completed is refused.
        QCOMPARE(call({{"action", "delete_google_account"}, {"reauthenticationProof", proof}}, bearer).status, 403);
        const QString code = QUrlQuery(consent(started.body["oauthURL"].toString(), "allow")).queryItemValue("code");
        QCOMPARE(call({{"action", "complete_google_reauthentication"}, {"authCode", code}, {"codeVerifier", verifier},
                       {"reauthenticationProof", proof}}, bearer).status, 200);
        // Another account cannot spend this proof.
        QCOMPARE(call({{"action", "delete_google_account"}, {"reauthenticationProof", proof}}, bearerFor(emailSession)).status, 403);
        QCOMPARE(call({{"action", "delete_google_account"}, {"reauthenticationProof", proof}}, bearer).status, 200);
        QVERIFY(m_service->availableCredits(m_service->googleSignIn()->googleTestEmail()) < 0);
        QVERIFY(m_service->availableCredits(QStringLiteral("linus@example.com")) >= 0);
    }
};

QTEST_GUILESS_MAIN(tst_browser_sign_in)
#include "tst_browser_sign_in.moc"
