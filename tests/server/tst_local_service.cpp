#include "LocalServiceFixture.h"

#include "server/accounts/EmailAccounts.h"
#include "server/accounts/Sessions.h"
#include "server/checkout/Checkout.h"
#include "server/routing/Router.h"
#include "server/support/Crypto.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QUrlQuery>

#include <memory>

using namespace qorvel::server;
using namespace qorvel::test;

class tst_local_service : public QObject, private LocalServiceFixture {
    Q_OBJECT

private Q_SLOTS:
    void init() { startService(); }
    void cleanup() { stopService(); }

    void signUpConfirmSignInRefreshSignOut()
    {
        const QString email = QStringLiteral("ada@example.com");
        const QString password = QStringLiteral("analytical-engine");
        Reply signUp = post(credentials(QStringLiteral("sign_up"), QStringLiteral("  Ada@Example.com\n"), password));
        QCOMPARE(signUp.status, 200);
        QCOMPARE(signUp.json().value(QStringLiteral("emailConfirmationRequired")).toBool(), true);
        QVERIFY(!signUp.json().contains(QStringLiteral("accessToken")));
        QCOMPARE(signUp.json()[QStringLiteral("user")][QStringLiteral("email")].toString(), email);

        QCOMPARE(signIn(email, password).code(), QStringLiteral("email_not_confirmed"));
        QCOMPARE(m_service->availableCredits(email), 0.0);

        QCOMPARE(m_service->outbox().size(), 1);
        const OutboxMessage message = m_service->outbox().first();
        QCOMPARE(message.kind, QStringLiteral("confirmation"));
        QCOMPARE(message.email, email);
        QCOMPARE(message.link.host(), QStringLiteral("127.0.0.1"));

        // The link confirms, grants the free credits once and returns to the application.
        const Reply confirmed = get(message.link);
        QCOMPARE(confirmed.status, 302);
        QCOMPARE(confirmed.location, QByteArray("qorvelvps://email-confirmed"));
        QCOMPARE(m_service->availableCredits(email), 2.0);
        QCOMPARE(get(message.link).status, 302);
        QVERIFY(m_service->confirm(message.link));
        QCOMPARE(m_service->availableCredits(email), 2.0);

        const Reply session = signIn(email, password);
        QCOMPARE(session.status, 200);
        const QJsonObject body = session.json();
        QCOMPARE(body[QStringLiteral("expiresIn")].toInt(), 3600);
        QCOMPARE(qint64(body[QStringLiteral("expiresAt")].toDouble()), m_now + 3600);
        QCOMPARE(body[QStringLiteral("user")][QStringLiteral("provider")].toString(), QStringLiteral("email"));
        const QJsonObject claims = jwtClaims(body[QStringLiteral("accessToken")].toString());
        const QString sessionId = claims[QStringLiteral("session_id")].toString();
        QVERIFY(!QUuid::fromString(sessionId).isNull());
        QCOMPARE(claims[QStringLiteral("sub")].toString(), body[QStringLiteral("user")][QStringLiteral("id")].toString());
        QCOMPARE(qint64(claims[QStringLiteral("exp")].toDouble()), m_now + 3600);

        // Renewal rotates the refresh token and keeps the server session.
        const QString firstRefresh = body[QStringLiteral("refreshToken")].toString();
        m_now += 100;
        const Reply renewed = post(refresh(firstRefresh));
        QCOMPARE(renewed.status, 200);
        const QString secondRefresh = renewed.json()[QStringLiteral("refreshToken")].toString();
        QVERIFY(secondRefresh != firstRefresh);
        QCOMPARE(jwtClaims(renewed.json()[QStringLiteral("accessToken")].toString())[QStringLiteral("session_id")].toString(),
                 sessionId);

        // A rotated token presented again ends the session: its successor stops working too.
        const Reply reused = post(refresh(firstRefresh));
        QCOMPARE(reused.status, 401);
        QCOMPARE(reused.code(), QStringLiteral("session_invalid"));
        QCOMPARE(post(refresh(secondRefresh)).status, 401);
        QCOMPARE(post({{QStringLiteral("action"), QStringLiteral("sign_out")}}, bearer(renewed)).code(),
                 QStringLiteral("session_invalid"));

        // Sign-out with the bearer revokes every session of the account.
        const Reply first = signIn(email, password);
        const Reply second = signIn(email, password);
        QCOMPARE(post({{QStringLiteral("action"), QStringLiteral("sign_out")}}, bearer(first)).status, 200);
        QCOMPARE(post(refresh(second.json()[QStringLiteral("refreshToken")].toString())).status, 401);
        QCOMPARE(post({{QStringLiteral("action"), QStringLiteral("sign_out")}}, bearer(second)).code(),
                 QStringLiteral("session_invalid"));

        // Sign-out with a refresh token in the body ends that session only.
        const Reply third = signIn(email, password);
        const Reply fourth = signIn(email, password);
        QCOMPARE(post({{QStringLiteral("action"), QStringLiteral("sign_out")},
                       {QStringLiteral("refreshToken"), third.json()[QStringLiteral("refreshToken")].toString()}})
                     .status,
                 200);
        QCOMPARE(post(refresh(third.json()[QStringLiteral("refreshToken")].toString())).status, 401);
        QCOMPARE(post(refresh(fourth.json()[QStringLiteral("refreshToken")].toString())).status, 200);
    }

    void failureCodes_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("authorization");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        auto json = [](const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); };
        auto creds = [&](const char *action, const char *email, const char *password) {
            return json(credentials(QString::fromLatin1(action), QString::fromLatin1(email), QString::fromLatin1(password)));
        };
        QTest::newRow("sign_up without password") << json({{"action", "sign_up"}, {"email", "x@example.com"}, {"installationId", InstallationId}}) << QByteArray() << 400 << "missing_required_field";
        QTest::newRow("sign_up bad address") << creds("sign_up", "no-at-sign", "long enough") << QByteArray() << 400 << "invalid_email";
        QTest::newRow("sign_up short password") << creds("sign_up", "x@example.com", "seven77") << QByteArray() << 400 << "invalid_password";
        QTest::newRow("sign_up bad installation id") << json({{"action", "sign_up"}, {"email", "x@example.com"}, {"password", "long enough"}, {"installationId", "6ba7b810-9dad-11d1-80b4-00c04fd430c8"}}) << QByteArray() << 400 << "invalid_installation_id";
        QTest::newRow("sign_up existing account") << creds("sign_up", "known@example.com", "other password") << QByteArray() << 409 << "account_already_exists";
        QTest::newRow("sign_in wrong password") << creds("sign_in", "known@example.com", "wrong password") << QByteArray() << 400 << "invalid_credentials";
        QTest::newRow("sign_in unknown address") << creds("sign_in", "nobody@example.com", "any password") << QByteArray() << 400 << "invalid_credentials";
        QTest::newRow("sign_in unconfirmed") << creds("sign_in", "pending@example.com", "pending password") << QByteArray() << 400 << "email_not_confirmed";
        QTest::newRow("refresh unknown token") << json({{"action", "refresh"}, {"refreshToken", "forged"}}) << QByteArray() << 401 << "session_invalid";
        QTest::newRow("refresh without token") << json({{"action", "refresh"}}) << QByteArray() << 400 << "missing_required_field";
        QTest::newRow("sign_out without anything") << json({{"action", "sign_out"}}) << QByteArray() << 401 << "session_required";
        QTest::newRow("sign_out with a forged bearer") << json({{"action", "sign_out"}}) << QByteArray("Bearer a.b.c") << 401 << "session_invalid";
        QTest::newRow("sign_out with an unsigned token") << json({{"action", "sign_out"}})
            << QByteArray("Bearer eyJhbGciOiJub25lIn0.eyJzdWIiOiJ4Iiwic2Vzc2lvbl9pZCI6InkiLCJleHAiOjk5OTk5OTk5OTl9.")
            << 401 << "session_invalid";
        QTest::newRow("not JSON") << QByteArray("{action: sign_in") << QByteArray() << 400 << "invalid_request";
        QTest::newRow("member not a string") << QByteArray(R"({"action":"sign_in","email":1})") << QByteArray() << 400 << "invalid_request";
        QTest::newRow("unknown action") << json({{"action", "become_admin"}}) << QByteArray() << 400 << "unsupported_action";
        QTest::newRow("deletion without a session") << json({{"action", "delete_account"}}) << QByteArray() << 401 << "session_required";
    }

    void failureCodes()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, authorization);
        QFETCH(int, status);
        QFETCH(QString, code);
        QVERIFY(m_service->createConfirmedUser(QStringLiteral("known@example.com"), QStringLiteral("known password")));
        QCOMPARE(post(credentials(QStringLiteral("sign_up"), QStringLiteral("pending@example.com"),
                                  QStringLiteral("pending password"))).status, 200);
        QNetworkRequest r = request(m_service->authUrl());
        r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        if (!authorization.isEmpty())
            r.setRawHeader("Authorization", authorization);
        const Reply reply = wait(m_network.post(r, body));
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.code(), code);
    }

    void expiredAccessTokenAndLinkAreRefused()
    {
        QVERIFY(m_service->createConfirmedUser(QStringLiteral("grace@example.com"), QStringLiteral("cobol-compiler")));
        m_service->setAccessTokenLifetime(60);
        const Reply session = signIn(QStringLiteral("grace@example.com"), QStringLiteral("cobol-compiler"));
        QCOMPARE(session.json()[QStringLiteral("expiresIn")].toInt(), 60);
        m_now += 61;
        QCOMPARE(post({{QStringLiteral("action"), QStringLiteral("sign_out")}}, bearer(session)).code(),
                 QStringLiteral("session_invalid"));

        QCOMPARE(post(credentials(QStringLiteral("sign_up"), QStringLiteral("late@example.com"),
                                  QStringLiteral("late password"))).status, 200);
        m_now += 24 * 3600 + 1;
        const Reply expired = get(m_service->outbox().last().link);
        QCOMPARE(expired.status, 410);
        QCOMPARE(m_service->availableCredits(QStringLiteral("late@example.com")), 0.0);
        QUrl forged = m_service->outbox().last().link;
        forged.setQuery(QStringLiteral("token=forged"));
        QCOMPARE(get(forged).status, 410);
        QVERIFY(!m_service->confirm(forged));
    }

    void emailActionsGoToTheOutbox()
    {
        QVERIFY(m_service->createConfirmedUser(QStringLiteral("linus@example.com"), QStringLiteral("old password")));
        const Reply oldSession = signIn(QStringLiteral("linus@example.com"), QStringLiteral("old password"));
        const QJsonObject resetUnknown{{QStringLiteral("action"), QStringLiteral("request_password_reset")},
                                       {QStringLiteral("email"), QStringLiteral("nobody@example.com")}};
        QCOMPARE(post(resetUnknown).status, 200); // the same answer for an unknown address, and no message
        QCOMPARE(m_service->outbox().size(), 0);
        const QJsonObject reset{{QStringLiteral("action"), QStringLiteral("request_password_reset")},
                                {QStringLiteral("email"), QStringLiteral("Linus@example.com")}};
        QCOMPARE(post(reset).status, 200);
        QCOMPARE(m_service->outbox().size(), 1);
        QCOMPARE(m_service->outbox().first().kind, QStringLiteral("password_reset"));

        // The reset page sets the new password and ends the old sessions.
        const QUrl link = m_service->outbox().first().link;
        QCOMPARE(get(link).status, 200);
        QNetworkRequest form = request(QUrl(m_service->baseUrl().toString() + QStringLiteral("/auth/reset-password")));
        form.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        // Encoded as a browser does: "+" for a space, "%2B" for a plus.
        const QByteArray fields = "token=" + QUrlQuery(link).queryItemValue(QStringLiteral("token")).toLatin1()
                                  + "&password=new+pass%2Bword%25";
        QCOMPARE(wait(m_network.post(form, fields)).status, 200);
        QCOMPARE(signIn(QStringLiteral("linus@example.com"), QStringLiteral("old password")).status, 400);
        QCOMPARE(signIn(QStringLiteral("linus@example.com"), QStringLiteral("new pass+word%")).status, 200);
        QCOMPARE(post(refresh(oldSession.json()[QStringLiteral("refreshToken")].toString())).status, 401);
        QCOMPARE(wait(m_network.post(form, fields)).status, 410);

        // Resending a confirmation only writes to the outbox for an address still waiting.
        const QJsonObject resend{{QStringLiteral("action"), QStringLiteral("resend_confirmation")},
                                 {QStringLiteral("email"), QStringLiteral("linus@example.com")}};
        QCOMPARE(post(resend).status, 200);
        QCOMPARE(m_service->outbox().size(), 1);
        QCOMPARE(post(credentials(QStringLiteral("sign_up"), QStringLiteral("new@example.com"),
                                  QStringLiteral("new password"))).status, 200);
        QCOMPARE(post({{QStringLiteral("action"), QStringLiteral("resend_confirmation")},
                       {QStringLiteral("email"), QStringLiteral("new@example.com")}}).status, 200);
        QCOMPARE(m_service->outbox().size(), 3);
        QCOMPARE(m_service->outbox().last().kind, QStringLiteral("confirmation"));
        // Both links work until one of them is used.
        QVERIFY(m_service->confirm(m_service->outbox().last().link));

        const Reply outboxPage = get(m_service->outboxUrl());
        QCOMPARE(outboxPage.status, 200);
        QVERIFY(outboxPage.body.contains("new@example.com"));
    }

    void scriptedRepliesReplaceTheRealOnes()
    {
        QVERIFY(m_service->createConfirmedUser(QStringLiteral("alan@example.com"), QStringLiteral("enigma-machine")));
        ScriptedReply broken;
        broken.status = 200;
        broken.body = "{\"accessToken\": ";
        broken.headers = {{"X-Scripted", "yes"}};
        m_service->script(QStringLiteral("sign_in"), broken, 2);

        for (int i = 0; i < 2; ++i) {
            const Reply scripted = signIn(QStringLiteral("alan@example.com"), QStringLiteral("enigma-machine"));
            QCOMPARE(scripted.status, 200);
            QCOMPARE(scripted.header("X-Scripted"), QByteArray("yes"));
            QCOMPARE(scripted.body, broken.body);
        }
        // Other routes and the third sign-in are served for real.
        QCOMPARE(post(refresh(QStringLiteral("x"))).status, 401);
        QCOMPARE(signIn(QStringLiteral("alan@example.com"), QStringLiteral("enigma-machine")).status, 200);

        ScriptedReply unavailable;
        unavailable.status = 503;
        unavailable.headers = {{"Retry-After", "2"}, {"X-Qorvel-Retry-Safe", "1"}};
        m_service->script(QStringLiteral("/api/correct"), unavailable);
        QNetworkRequest correction = request(m_service->correctionUrl());
        correction.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        const Reply busy = wait(m_network.post(correction, QByteArray("{}")));
        QCOMPARE(busy.status, 503);

        ScriptedReply drop;
        drop.dropConnection = true;
        m_service->script(QStringLiteral("refresh"), drop, 2);
        m_service->script(QStringLiteral("/api/balance"), drop);
        m_service->clearRequests();
        // Each scripted drop reaches the client as one closed connection, however Qt resends it.
        for (int i = 0; i < 2; ++i) {
            const Reply dropped = post(refresh(QStringLiteral("x")));
            QCOMPARE(dropped.status, 0);
            QCOMPARE(dropped.error, QNetworkReply::RemoteHostClosedError);
        }
        QCOMPARE(get(m_service->correctionUrl()).error, QNetworkReply::RemoteHostClosedError);
        QCOMPARE(m_service->count(QStringLiteral("refresh")), 2);
        QCOMPARE(m_service->count(QStringLiteral("/api/balance")), 1);
        QCOMPARE(post(refresh(QStringLiteral("x"))).status, 401);

        // A held request stays unanswered while later requests are served; the client gives up.
        ScriptedReply hold;
        hold.neverAnswer = true;
        m_service->script(QStringLiteral("resend_confirmation"), hold);
        QSignalSpy logged(m_service.get(), &LocalQorvelService::requestLogged);
        QNetworkRequest r = request(m_service->authUrl());
        r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        QNetworkReply *held = m_network.post(r, QByteArray(R"({"action":"resend_confirmation","email":"a@b.cd"})"));
        QVERIFY(logged.wait(10000));
        QCOMPARE(logged.last().first().value<LoggedRequest>().action(), QStringLiteral("resend_confirmation"));
        QCOMPARE(get(m_service->outboxUrl()).status, 200);
        QVERIFY(!held->isFinished());
        held->abort();
        QCOMPARE(held->error(), QNetworkReply::OperationCanceledError);
        held->deleteLater();

        m_service->script(QStringLiteral("sign_in"), drop);
        m_service->clearScripts();
        QCOMPARE(signIn(QStringLiteral("alan@example.com"), QStringLiteral("enigma-machine")).status, 200);
    }

    void requestLogKeepsEveryRequest()
    {
        QVERIFY(m_service->createConfirmedUser(QStringLiteral("edsger@example.com"), QStringLiteral("goto considered")));
        const Reply session = signIn(QStringLiteral("edsger@example.com"), QStringLiteral("goto considered"));
        post({{QStringLiteral("action"), QStringLiteral("sign_out")}}, bearer(session));
        QNetworkRequest health = request(QUrl(m_service->correctionUrl().toString() + QStringLiteral("?action=health")));
        wait(m_network.get(health));
        wait(m_network.get(request(m_service->correctionUrl())));

        const QList<LoggedRequest> log = m_service->requests();
        QCOMPARE(log.size(), 4);
        QCOMPARE(log[0].method, QByteArray("POST"));
        QCOMPARE(log[0].path, QStringLiteral("/api/auth"));
        QCOMPARE(log[0].action(), QStringLiteral("sign_in"));
        QCOMPARE(log[0].json()[QStringLiteral("installationId")].toString(), InstallationId);
        QCOMPARE(log[0].header("content-type"), QByteArray("application/json"));
        QVERIFY(log[0].header("Authorization").isEmpty());
        QCOMPARE(log[1].header("AUTHORIZATION"),
                 "Bearer " + m_service->redacted(session.json().value(QStringLiteral("accessToken")).toString().toLatin1()));
        QCOMPARE(m_service->count(QStringLiteral("sign_in")), 1);
        QCOMPARE(m_service->count(QStringLiteral("sign_out")), 1);
        QCOMPARE(m_service->count(QStringLiteral("/api/health")), 1);
        QCOMPARE(m_service->count(QStringLiteral("/api/balance")), 1);
        m_service->clearRequests();
        QCOMPARE(m_service->requests().size(), 0);

        // No secret is kept: passwords, tokens and texts appear only in their redacted form.
        const QByteArray refreshToken = session.json().value(QStringLiteral("refreshToken")).toString().toLatin1();
        post(refresh(QString::fromLatin1(refreshToken)));
        signIn(QStringLiteral("edsger@example.com"), QStringLiteral("goto considered"));
        correct(correction(QStringLiteral("a secret text")), bearer(session));
        const QList<LoggedRequest> kept = m_service->requests();
        QCOMPARE(kept.size(), 3);
        QCOMPARE(kept[0].json()[QStringLiteral("refreshToken")].toString().toLatin1(), m_service->redacted(refreshToken));
        QCOMPARE(kept[1].json()[QStringLiteral("password")].toString().toLatin1(), m_service->redacted("goto considered"));
        QCOMPARE(kept[2].json()[QStringLiteral("text")].toString().toLatin1(), m_service->redacted("a secret text"));
        for (const LoggedRequest &entry : kept) {
            for (const QByteArray &secret : {refreshToken, QByteArray("goto considered"), QByteArray("a secret text"),
                                            QByteArray(43, 'k')})
                QVERIFY(!entry.body.contains(secret));
        }

        // Without being asked for, there is no log at all.
        m_service->setRequestLogging(false);
        signIn(QStringLiteral("edsger@example.com"), QStringLiteral("goto considered"));
        QVERIFY(m_service->requests().isEmpty());
        QCOMPARE(m_service->count(QStringLiteral("sign_in")), 0);
    }

    void furtherActionsCanBeAdded()
    {
        QVERIFY(m_service->createConfirmedUser(QStringLiteral("barbara@example.com"), QStringLiteral("liskov substitution")));
        EmailAccounts *accounts = m_service->accounts();
        Sessions *sessions = m_service->sessions();
        m_service->router()->addAction(QStringLiteral("complete_vps_auth"), [accounts, sessions](const QJsonObject &payload, const QByteArray &) {
            return sessions->startSession(*accounts->userIdForEmail(payload.value(QStringLiteral("email")).toString()));
        });
        const Reply session = post({{QStringLiteral("action"), QStringLiteral("complete_vps_auth")},
                                    {QStringLiteral("email"), QStringLiteral("barbara@example.com")}});
        QCOMPARE(session.status, 200);
        // The service names its own issuer unless told another.
        QCOMPARE(jwtClaims(session.json()[QStringLiteral("accessToken")].toString())[QStringLiteral("iss")].toString(),
                 m_service->issuerUrl().toString());
        sessions->setIssuer(QStringLiteral("https://127.0.0.1/realms/qorvel"));
        const Reply renewed = post(refresh(session.json()[QStringLiteral("refreshToken")].toString()));
        QCOMPARE(renewed.status, 200);
        const QJsonObject claims = jwtClaims(renewed.json()[QStringLiteral("accessToken")].toString());
        QCOMPARE(claims[QStringLiteral("iss")].toString(), QStringLiteral("https://127.0.0.1/realms/qorvel"));
        QCOMPARE(claims[QStringLiteral("sid")].toString(), claims[QStringLiteral("session_id")].toString());
        QCOMPARE(post({{QStringLiteral("action"), QStringLiteral("start_vps_auth")}}).status, 400);
    }

    void secretsAreNotStoredInTheClear()
    {
        const QString password = QStringLiteral("Correct-Horse-Battery-9");
        QVERIFY(m_service->createConfirmedUser(QStringLiteral("ken@example.com"), password));
        const Reply session = signIn(QStringLiteral("ken@example.com"), password);
        const QByteArray refreshToken = session.json()[QStringLiteral("refreshToken")].toString().toLatin1();
        QVERIFY(!refreshToken.isEmpty());
        m_service.reset(); // closes the database
        QFile file(QDir(m_dir.path()).filePath(QStringLiteral("service.sqlite")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray contents = file.readAll();
        QVERIFY(contents.contains("ken@example.com"));
        QVERIFY(!contents.contains(password.toUtf8()));
        QVERIFY(!contents.contains(refreshToken));
        QVERIFY(contents.contains("scrypt$"));
        QCOMPARE(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
        for (const char *name : {"ca-key.pem", "server-key.pem", "jwt-signing.key"}) {
            const QFileInfo info(QDir(m_dir.path()).filePath(QLatin1String(name)));
            QVERIFY2(info.exists(), name);
            QCOMPARE(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
        }
    }

    void hostileInputStaysData()
    {
        const QString email = QStringLiteral("robert');DROP/**/TABLE/**/users;--@example.com");
        const QString password = QStringLiteral("x' OR '1'='1");
        QVERIFY(m_service->createConfirmedUser(email, password));
        QCOMPARE(signIn(QStringLiteral("x' OR '1'='1@example.com"), password).code(), QStringLiteral("invalid_credentials"));
        QCOMPARE(signIn(QStringLiteral("%@example.com"), password).code(), QStringLiteral("invalid_credentials"));
        const Reply session = signIn(email, password);
        QCOMPARE(session.status, 200);
        QCOMPARE(session.json()[QStringLiteral("user")][QStringLiteral("email")].toString(), email.toLower());
        QCOMPARE(post(refresh(QStringLiteral("' OR 1=1 --"))).status, 401);
        QCOMPARE(m_service->availableCredits(email), 2.0);

        m_service.reset();
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("inspect"));
        db.setDatabaseName(QDir(m_dir.path()).filePath(QStringLiteral("service.sqlite")));
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("SELECT COUNT(*) FROM users")));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toInt(), 1);
        query.finish();
        db.close();
    }

    void hostileRequestsAreRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<int>("status");
        QTest::newRow("sign-in as plain text") << "/api/auth" << QByteArray("text/plain") << 415;
        QTest::newRow("sign-in as a form") << "/api/auth" << QByteArray("application/x-www-form-urlencoded") << 415;
        QTest::newRow("correction as plain text") << "/api/correct" << QByteArray("text/plain;charset=UTF-8") << 415;
        QTest::newRow("checkout as a form") << "/api/checkout" << QByteArray("multipart/form-data; boundary=x") << 415;
        QTest::newRow("JSON with a charset") << "/api/auth" << QByteArray("Application/JSON; charset=utf-8") << 400;
    }

    void hostileRequestsAreRefused()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, contentType);
        QFETCH(int, status);
        QNetworkRequest r = request(QUrl(m_service->baseUrl().toString() + path));
        r.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        const Reply reply = wait(m_network.post(r, QByteArray(R"({"action":"sign_in","email":"a@b.cd"})")));
        QCOMPARE(reply.status, status);
    }

    // An account has one live reset link: each request replaces the link before it, in the outbox too,
    // so a flood of requests neither piles up links nor pushes out another address's message; expired
    // links are deleted.
    void aNewResetLinkReplacesTheOld()
    {
        const auto reset = [this](const QString &email) {
            return post({{QStringLiteral("action"), QStringLiteral("request_password_reset")}, {QStringLiteral("email"), email}}).status;
        };
        const auto linkPage = [this](const QUrl &link) { return get(link).status; };
        QVERIFY(m_service->createConfirmedUser(QStringLiteral("ada@example.com"), QStringLiteral("ada password")));
        QVERIFY(m_service->createConfirmedUser(QStringLiteral("bob@example.com"), QStringLiteral("bob password")));
        QCOMPARE(reset(QStringLiteral("bob@example.com")), 200);
        QCOMPARE(reset(QStringLiteral("ada@example.com")), 200);
        const QUrl first = m_service->outbox().last().link;
        for (int i = 0; i < LocalQorvelService::MaxOutboxMessages + 10; ++i)
            QCOMPARE(reset(QStringLiteral("ada@example.com")), 200);
        QCOMPARE(m_service->outbox().size(), 2);
        QCOMPARE(m_service->outbox().first().email, QStringLiteral("bob@example.com"));
        QCOMPARE(linkPage(first), 410);
        QCOMPARE(linkPage(m_service->outbox().last().link), 200);

        m_now += EmailAccounts::EmailLinkLifetime;
        QCOMPARE(reset(QStringLiteral("ada@example.com")), 200);
        m_service.reset();
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("inspect"));
        db.setDatabaseName(QDir(m_dir.path()).filePath(QStringLiteral("service.sqlite")));
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("SELECT user_id FROM email_tokens")));
        QVERIFY(query.next()); // ada's newest; bob's expired one is gone
        QVERIFY(!query.next());
        query.finish();
        db.close();
    }

    // The outbox lists password-reset links: only its address with this run's secret shows it.
    void outboxNeedsItsSecret()
    {
        QCOMPARE(get(m_service->outboxUrl()).status, 200);
        QVERIFY(m_service->outboxUrl().path().size() > QStringLiteral("/outbox/").size() + 40);
        for (const QString &path : {QStringLiteral("/outbox"), QStringLiteral("/outbox/"), QStringLiteral("/outbox/guess")})
            QCOMPARE(get(QUrl(m_service->baseUrl().toString() + path)).status, 404);
        QVERIFY(!get(m_service->baseUrl()).body.contains("/outbox/"));
    }

    // After the first few, each wrong password for an address makes its next check wait longer, up to
    // half a minute, the right password included; once the wait is over the right password signs in,
    // however many guesses came before. Other addresses are not affected.
    void signInIsSlowedPerAddressNotLocked()
    {
        const QString target = QStringLiteral("target@example.com"), other = QStringLiteral("other@example.com");
        QVERIFY(m_service->createConfirmedUser(target, QStringLiteral("right password")));
        QVERIFY(m_service->createConfirmedUser(other, QStringLiteral("right password")));
        for (int i = 0; i < CredentialChecks::FreeFailures; ++i)
            QCOMPARE(signIn(target, QStringLiteral("guess")).code(), QStringLiteral("invalid_credentials"));
        for (const int delay : {1, 2, 4, 8, 16, 30, 30, 30}) {
            QCOMPARE(signIn(target, QStringLiteral("guess")).code(), QStringLiteral("invalid_credentials"));
            const Reply throttled = signIn(target, QStringLiteral("right password"));
            QCOMPARE(throttled.status, 429);
            QCOMPARE(throttled.code(), QStringLiteral("rate_limited"));
            QCOMPARE(throttled.header("Retry-After"), QByteArray::number(delay));
            m_now += delay - 1;
            QCOMPARE(signIn(target, QStringLiteral("right password")).status, 429);
            m_now += 1;
        }
        QCOMPARE(signIn(other, QStringLiteral("right password")).status, 200);
        QCOMPARE(signIn(target, QStringLiteral("right password")).status, 200);
        for (int i = 0; i <= CredentialChecks::FreeFailures; ++i) // a success starts the count afresh
            QCOMPARE(signIn(target, QStringLiteral("guess")).status, 400);
        QCOMPARE(signIn(target, QStringLiteral("guess")).header("Retry-After"), QByteArray("1"));

        // Guesses sent all at once are checked one at a time, each after the outcome of the one before,
        // so as many are checked as if they had come one by one, however fast the checks are.
        QList<QNetworkReply *> guesses;
        for (int i = 0; i < 15; ++i) {
            QNetworkRequest r = request(m_service->authUrl());
            r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
            guesses << m_network.post(r, QJsonDocument(credentials(QStringLiteral("sign_in"), other,
                                                                   QStringLiteral("guess %1").arg(i)))
                                             .toJson(QJsonDocument::Compact));
        }
        int checked = 0, refused = 0;
        for (QNetworkReply *guess : std::as_const(guesses)) {
            const int status = wait(guess).status;
            checked += status == 400;
            refused += status == 429;
        }
        QCOMPARE(checked, CredentialChecks::FreeFailures + 1);
        QCOMPARE(refused, 15 - checked);
    }

    // However many wrong guesses arrive for an address, its owner, waiting as told, signs in within
    // 35 s of the first try: the opening after a wait is kept for the client that was told to wait
    // for it. A guess whose client has gone before its answer counts for nothing, so guessers that
    // leave at once never make the owner wait. The guessers act first in every second.
    void theOwnerSignsInBesideGuessers_data()
    {
        QTest::addColumn<bool>("leaving");
        QTest::addColumn<int>("headStart");
        QTest::addColumn<int>("longestWait");
        QTest::newRow("a guesser that keeps asking") << false << 35 << 35;
        QTest::newRow("eight guessers that each ask and leave") << true << 5 << 0;
    }

    void theOwnerSignsInBesideGuessers()
    {
        QFETCH(bool, leaving);
        QFETCH(int, headStart);
        QFETCH(int, longestWait);
        const QString owner = QStringLiteral("owner@example.com");
        QVERIFY(m_service->createConfirmedUser(owner, QStringLiteral("right password")));
        QNetworkAccessManager guesser;
        int guesses = 0;
        const auto guess = [&] {
            if (leaving)
                return signInAndLeave(8, owner, QStringLiteral("guess %1").arg(++guesses));
            QCOMPARE(postWith(guesser, credentials(QStringLiteral("sign_in"), owner,
                                                   QStringLiteral("guess %1").arg(++guesses))).status / 100, 4);
        };
        for (int second = 0; second < headStart && !QTest::currentTestFailed(); ++second, ++m_now)
            guess();

        const qint64 firstTry = m_now;
        qint64 nextTry = m_now;
        Reply reply;
        for (; m_now <= firstTry + 35 && !QTest::currentTestFailed(); ++m_now) {
            guess();
            if (m_now < nextTry)
                continue;
            reply = signIn(owner, QStringLiteral("right password"));
            if (reply.status != 429)
                break;
            nextTry = m_now + reply.header("Retry-After").toInt();
        }
        QCOMPARE(reply.status, 200);
        QVERIFY2(m_now - firstTry <= longestWait, qPrintable(QString::number(m_now - firstTry)));
    }

    // A data folder of the service before the schema had versions: balances, orders and accounts
    // carry over, and a closed order's request id opens a new order.
    void anOlderDatabaseIsMigrated()
    {
        m_network.clearConnectionCache();
        m_service.reset();
        const QString path = QDir(m_dir.path()).filePath(QStringLiteral("service.sqlite"));
        QFile::remove(path);
        const QString userId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString requestId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("inspect"));
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery query(db);
            for (const QString &statement : {
                     QStringLiteral("CREATE TABLE users (id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE, password_hash TEXT NOT NULL, confirmed_at INTEGER, created_at INTEGER NOT NULL)"),
                     QStringLiteral("CREATE TABLE credit_ledger (id INTEGER PRIMARY KEY AUTOINCREMENT, user_id TEXT NOT NULL REFERENCES users(id), micro_credits INTEGER NOT NULL, reason TEXT NOT NULL, reference TEXT NOT NULL, created_at INTEGER NOT NULL, UNIQUE (user_id, reason, reference))"),
                     QStringLiteral("CREATE TABLE checkout_orders (id TEXT PRIMARY KEY, user_id TEXT NOT NULL, request_id TEXT NOT NULL, pack TEXT NOT NULL, currency TEXT NOT NULL, status TEXT NOT NULL, link_hash TEXT, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, UNIQUE (user_id, request_id))"),
                     QStringLiteral("INSERT INTO users VALUES ('%1', 'old@example.com', '%2', 1, 1)").arg(userId, Crypto::hashPassword(QStringLiteral("old password"))),
                     QStringLiteral("INSERT INTO credit_ledger (user_id, micro_credits, reason, reference, created_at) VALUES ('%1', 2000000, 'email_confirmation_bonus', 'email_confirmation_bonus', 1)").arg(userId),
                     QStringLiteral("INSERT INTO credit_ledger (user_id, micro_credits, reason, reference, created_at) VALUES ('%1', -500000, 'adjustment', 'x', 2)").arg(userId),
                     QStringLiteral("INSERT INTO checkout_orders VALUES ('%1', '%2', '%3', 'light', 'USD', 'payment_failed', NULL, 1, 1)").arg(QUuid::createUuid().toString(QUuid::WithoutBraces), userId, requestId)}) {
                QVERIFY2(query.exec(statement), qPrintable(query.lastError().text()));
            }
            query.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("inspect"));

        m_service = std::make_unique<LocalQorvelService>(LocalQorvelService::Options{m_dir.path()});
        m_service->setClock([this] { return m_now; });
        QString error;
        QVERIFY2(m_service->start(&error), qPrintable(error));
        QCOMPARE(m_service->availableCredits(QStringLiteral("old@example.com")), 1.5);
        const QByteArray auth = bearer(signIn(QStringLiteral("old@example.com"), QStringLiteral("old password")));
        QNetworkRequest creation = request(m_service->checkoutUrl());
        creation.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        creation.setRawHeader("Authorization", auth);
        const QByteArray order = QJsonDocument(QJsonObject{{QStringLiteral("pack"), QStringLiteral("light")},
                                                           {QStringLiteral("currency"), QStringLiteral("USD")},
                                                           {QStringLiteral("requestId"), requestId}})
                                     .toJson(QJsonDocument::Compact);
        const Reply created = wait(m_network.post(creation, order));
        QCOMPARE(created.status, 200);
        QCOMPARE(created.json()[QStringLiteral("reused")].toBool(), false);
        QCOMPARE(wait(m_network.post(creation, order)).json()[QStringLiteral("reused")].toBool(), true);
        QCOMPARE(m_service->checkout()->orderCount(), 2);
    }

    void startRefusesABadSchemeAndATakenPort()
    {
        LocalQorvelService badScheme({m_dir.path() + QStringLiteral("/other"), 0, QStringLiteral("javascript:alert(1)//")});
        QString error;
        QVERIFY(!badScheme.start(&error));
        QVERIFY(!error.isEmpty());
        LocalQorvelService taken({m_dir.path() + QStringLiteral("/taken"), quint16(m_service->baseUrl().port())});
        QVERIFY(!taken.start(&error));
        QVERIFY(error.contains(QStringLiteral("cannot listen")));
    }
};

QTEST_GUILESS_MAIN(tst_local_service)
#include "tst_local_service.moc"
