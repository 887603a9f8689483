// The correction call over a scripted transport: its request, the rules of its reply, what it
// publishes, its recovery and retries.
#include "CloudTestSupport.h"

#include "cloud/AuthenticatedRequestRecovery.h"
#include "cloud/CloudHealthChecker.h"
#include "cloud/CorrectionNetworkRetryPolicy.h"
#include "cloud/QorvelCorrectionWire.h"
#include "model/CorrectionFailureCause.h"
#include "model/DecodingError.h"
#include "model/NetworkError.h"
#include "model/QorvelCloudError.h"
#include "fakes/InertCloud.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace qorvel;
using namespace qorvel::test;

Q_DECLARE_METATYPE(qorvel::QorvelCloudError)

namespace {

// "ok", "decoding", "language", "insufficient", "admission", "http:<n>", "busy:<n or empty>".
QString kindOf(const Outcome<std::optional<QorvelCorrectionResult>> &outcome)
{
    if (!outcome.error)
        return QStringLiteral("ok");
    if (outcome.errorAs<DecodingError>())
        return QStringLiteral("decoding");
    if (const auto cloud = outcome.errorAs<QorvelCloudError>()) {
        switch (cloud->kind()) {
        case QorvelCloudError::Kind::languageUnavailable:
            return QStringLiteral("language");
        case QorvelCloudError::Kind::insufficientCredits:
            return QStringLiteral("insufficient");
        case QorvelCloudError::Kind::admissionUnavailable:
            return QStringLiteral("admission");
        case QorvelCloudError::Kind::httpError:
            return QStringLiteral("http:%1").arg(cloud->status());
        case QorvelCloudError::Kind::temporarilyBusy:
            return QStringLiteral("busy:") + (cloud->retryAfterSeconds() ? QString::number(*cloud->retryAfterSeconds()) : QString());
        default:
            break;
        }
    }
    return QStringLiteral("other");
}

} // namespace

class TestCloudCorrection : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The request: body keys, no "language" for detection, headers, a fresh identity per call.
    void requestAndIdentity()
    {
        CloudFixture f;
        f.make();
        f.fake->enqueueJson(200, reply(QStringLiteral("One.")));
        f.fake->enqueueJson(200, reply(QStringLiteral("Two."), QStringLiteral(",\"language\":\"ru\"")));
        auto first = f.correct(QStringLiteral(" one "));
        auto second = f.correct(QStringLiteral("two"), CorrectionLanguage::russian);
        drainEvents();
        QVERIFY(first->finished && second->finished);
        QCOMPARE(f.fake->requests.size(), 2);

        const HttpRequest &a = f.fake->requests.at(0);
        QCOMPARE(a.method, QByteArray("POST"));
        QCOMPARE(a.url, f.endpoint);
        QCOMPARE(a.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(a.header("Authorization"), QByteArray("Bearer access-1"));
        QCOMPARE(a.header("X-Qorvel-Version"), QByteArray("1.0 (7)"));
        const QJsonObject body = QJsonDocument::fromJson(a.body).object();
        QCOMPARE(body.keys().size(), 6);
        QVERIFY(!body.contains(QStringLiteral("language")));
        QCOMPARE(body.value(QStringLiteral("text")).toString(), QStringLiteral(" one ")); // untrimmed
        QCOMPARE(body.value(QStringLiteral("mode")).toString(), QStringLiteral("cloud_fast"));
        QCOMPARE(body.value(QStringLiteral("cloudModel")).toString(), QStringLiteral("fast"));
        QCOMPARE(body.value(QStringLiteral("correctionStyle")).toString(), QStringLiteral("proofread"));
        const QString id = body.value(QStringLiteral("correctionId")).toString();
        const QString key = body.value(QStringLiteral("recoveryKey")).toString();
        QCOMPARE(a.header("X-Qorvel-Request-ID"), id.toLatin1());
        QCOMPARE(id.size(), 36);
        QCOMPARE(id, id.toLower());
        QCOMPARE(key.size(), 43);
        QVERIFY(!key.contains(QLatin1Char('+')) && !key.contains(QLatin1Char('/')) && !key.contains(QLatin1Char('=')));

        const QJsonObject other = QJsonDocument::fromJson(f.fake->requests.at(1).body).object();
        QCOMPARE(other.value(QStringLiteral("language")).toString(), QStringLiteral("ru"));
        QVERIFY(other.value(QStringLiteral("correctionId")).toString() != id);
        QVERIFY(other.value(QStringLiteral("recoveryKey")).toString() != key);
        // The correlation of the call's events is its correction id.
        QCOMPARE(f.events.first().event, QorvelDiagnosticEvent::cloudRequestStarted);
        QCOMPARE(f.events.first().correlation, std::optional<QUuid>(QUuid::fromString(id)));
    }

    void replyRules_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("retryAfter");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("correction");
        QTest::addColumn<QString>("usedModels");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("message");

        const int automatic = CorrectionLanguage::automatic, gb = CorrectionLanguage::englishUK,
                  hi = CorrectionLanguage::hindi;
        const QString none;
        const QByteArray noHeader;
        auto routing = [](const char *requested, const char *used, const char *billed) {
            return QStringLiteral(",\"routing\":{\"requestedSpeed\":\"%1\",\"usedSpeed\":\"%2\",\"billingSpeed\":\"%3\"}")
                .arg(QLatin1String(requested), QLatin1String(used), QLatin1String(billed));
        };
        QTest::newRow("detection, reply names a language") << automatic << 200 << reply("A.", ",\"language\":\"en-US\"")
            << noHeader << "language" << none << none << none
            << "This correction language is not available right now. Choose Smart detection in Settings, then try again.";
        QTest::newRow("forced, reply names none") << gb << 200 << reply("A.") << noHeader << "language" << none << none
            << none << "This correction language is not available right now. Choose Smart detection in Settings, then try again.";
        QTest::newRow("forced and confirmed") << hi << 200 << reply("A.", ",\"language\":\"hi\"") << noHeader << "ok"
            << "A." << "fast" << none << none;
        QTest::newRow("null keys count as absent") << automatic << 200
            << reply("A.", ",\"language\":null,\"routing\":null,\"billing\":null") << noHeader << "ok" << "A." << "fast"
            << none << none;
        QTest::newRow("blank correction gives the sent text") << automatic << 200 << reply(" \\n ") << noHeader << "ok"
            << "sent text" << "fast" << none << none;
        QTest::newRow("routing served faster") << automatic << 200
            << reply("A.", routing("Fast", "Very Very Fast", "Very Very Fast")) << noHeader << "ok" << "A."
            << "very_very_fast" << none << none;
        QTest::newRow("routing used and billed differ") << automatic << 200
            << reply("A.", routing("Fast", "Very Very Fast", "Fast")) << noHeader << "ok" << "A." << "" << none << none;
        QTest::newRow("routing with an unknown title") << automatic << 200
            << reply("A.", routing("fast", "Fast", "Fast")) << noHeader << "ok" << "A." << "" << none << none;
        QTest::newRow("routing without usedSpeed") << automatic << 200
            << reply("A.", ",\"routing\":{\"requestedSpeed\":\"Fast\",\"billingSpeed\":\"Fast\"}") << noHeader
            << "decoding" << none << none << none << none;
        QTest::newRow("billing with the required keys") << automatic << 200
            << reply("A.", ",\"billing\":{\"chargedCredits\":0.01,\"balanceCredits\":4}") << noHeader << "ok" << "A."
            << "fast" << "4/0/4" << none;
        QTest::newRow("billing without balanceCredits") << automatic << 200
            << reply("A.", ",\"billing\":{\"chargedCredits\":0.01}") << noHeader << "decoding" << none << none << none << none;
        QTest::newRow("billing with a string amount") << automatic << 200
            << reply("A.", ",\"billing\":{\"chargedCredits\":\"1\",\"balanceCredits\":4}") << noHeader << "decoding"
            << none << none << none << none;
        QTest::newRow("correction missing") << automatic << 200 << QByteArray("{\"text\":\"A.\"}") << noHeader
            << "decoding" << none << none << none << none;
        QTest::newRow("not JSON") << automatic << 200 << QByteArray("<html>") << noHeader << "decoding" << none << none
            << none << none;
        QTest::newRow("402 with available credits") << automatic << 402 << QByteArray("{\"availableCredits\":0.4}")
            << noHeader << "insufficient" << none << none << "0.4/0/0.4" << "Top up your balance, then try again.";
        QTest::newRow("402 with an empty object") << automatic << 402 << QByteArray("{}") << noHeader << "insufficient"
            << none << none << "0/0/0" << "Top up your balance, then try again.";
        QTest::newRow("402 not JSON") << automatic << 402 << QByteArray("nope") << noHeader << "http:402" << none << none
            << none << "Top up your balance, then try again.";
        QTest::newRow("402 with a wrongly typed key") << automatic << 402 << QByteArray("{\"availableCredits\":\"1\"}")
            << noHeader << "http:402" << none << none << none << "Top up your balance, then try again.";
        QTest::newRow("400 language code") << gb << 400 << QByteArray("{\"error\":\"correction_language_unavailable\"}")
            << noHeader << "language" << none << none << none
            << "This correction language is not available right now. Choose Smart detection in Settings, then try again.";
        QTest::newRow("422 language code") << gb << 422 << QByteArray("{\"error\":\"invalid_correction_language\"}")
            << noHeader << "language" << none << none << none
            << "This correction language is not available right now. Choose Smart detection in Settings, then try again.";
        QTest::newRow("402 with the language code") << gb << 402 << QByteArray("{\"error\":\"correction_language_unavailable\"}")
            << noHeader << "insufficient" << none << none << "0/0/0" << "Top up your balance, then try again.";
        QTest::newRow("400 without body") << gb << 400 << QByteArray() << noHeader << "http:400" << none << none << none
            << "Qorvel could not process this text. Check the selection and try again.";
        QTest::newRow("503 admission") << automatic << 503 << QByteArray("{\"error\":\"correction_admission_unavailable\"}")
            << noHeader << "admission" << none << none << none
            << "Qorvel could not confirm the correction request. Try again shortly.";
        QTest::newRow("503 not JSON") << automatic << 503 << QByteArray("busy") << noHeader << "http:503" << none << none
            << none << "The correction service is temporarily unavailable. Try again shortly.";
        QTest::newRow("429 with a wait") << automatic << 429 << QByteArray() << QByteArray("7") << "busy:7" << none
            << none << none << "Both speeds are busy. Try again in 7 s.";
        QTest::newRow("429 with a negative wait") << automatic << 429 << QByteArray() << QByteArray("-3") << "busy:"
            << none << none << none << "Both speeds are busy. Try again shortly.";
        QTest::newRow("429 with a fraction") << automatic << 429 << QByteArray() << QByteArray("1.5") << "busy:" << none
            << none << none << "Both speeds are busy. Try again shortly.";
        QTest::newRow("429 with a wait of 2^31 - 1 s") << automatic << 429 << QByteArray() << QByteArray("2147483647")
            << "busy:2147483647" << none << none << none << "Both speeds are busy. Try again shortly.";
        QTest::newRow("429 with a wait of an hour") << automatic << 429 << QByteArray() << QByteArray("3600")
            << "busy:3600" << none << none << none << "Both speeds are busy. Try again in 3600 s.";
        // What is pasted is text: a NUL would cut it short, control keys would act in the field.
        QTest::newRow("correction with a NUL") << automatic << 200 << reply(QStringLiteral("I believe\\u0000 the cat")) << noHeader
            << "decoding" << none << none << none << none;
        QTest::newRow("correction with ESC") << automatic << 200 << reply(QStringLiteral("sent \\u001b[2Jtext")) << noHeader
            << "decoding" << none << none << none << none;
        QTest::newRow("correction with BEL") << automatic << 200 << reply(QStringLiteral("sent text\\u0007")) << noHeader << "decoding"
            << none << none << none << none;
        QTest::newRow("correction with a carriage return the text lacks") << automatic << 200
            << reply(QStringLiteral("sent\\r\\ntext")) << noHeader << "decoding" << none << none << none << none;
        QTest::newRow("tab and line feed are text") << automatic << 200 << reply(QStringLiteral("sent\\ttext\\n!")) << noHeader << "ok"
            << "sent\ttext\n!" << "fast" << none << none;
        // "sent text" has 9 units: up to 9 * 10 + 1000 may come back.
        QTest::newRow("correction at the length limit") << automatic << 200 << reply(QString(1090, QLatin1Char('a')))
            << noHeader << "ok" << QString(1090, QLatin1Char('a')) << "fast" << none << none;
        QTest::newRow("correction out of proportion") << automatic << 200 << reply(QString(1091, QLatin1Char('a')))
            << noHeader << "decoding" << none << none << none << none;
        // The reply is read only as far as the longest plausible correction can reach, escaped.
        QTest::newRow("escaped correction at the length limit") << automatic << 200
            << reply(QStringLiteral("\\u00e9").repeated(1090)) << noHeader << "ok" << QString(1090, QChar(0xe9))
            << "fast" << none << none;
        QTest::newRow("reply body over the limit of its text") << automatic << 200
            << reply(QStringLiteral("sent text")).append(QByteArray(72 * 1024, ' ')) << noHeader << "decoding" << none
            << none << none << none;
        QTest::newRow("500") << automatic << 500 << QByteArray("{}") << noHeader << "http:500" << none << none << none
            << "The correction service is temporarily unavailable. Try again shortly.";
    }

    void replyRules()
    {
        QFETCH(int, language);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, retryAfter);
        CloudFixture f;
        f.make();
        HttpResponse response{status, {}, body};
        if (!retryAfter.isEmpty())
            response.headers.append({"Retry-After", retryAfter});
        f.fake->enqueue(response);
        auto outcome = f.correct(QStringLiteral("sent text"), CorrectionLanguage(CorrectionLanguage::Value(language)));
        drainEvents();
        QVERIFY(outcome->finished);

        QTEST(kindOf(*outcome), "kind");
        QFETCH(QString, correction);
        QFETCH(QString, usedModels);
        if (!outcome->error) {
            QCOMPARE((*outcome->value)->correction, correction);
            QStringList used;
            for (const CloudCorrectionModel &model : (*outcome->value)->usedModels)
                used << model.rawValue();
            QCOMPARE(used.join(QLatin1Char(',')), usedModels);
        }
        QTEST(accountText(f.cloud->account()), "account");
        QFETCH(QString, message);
        QCOMPARE(f.cloud->loadingError().value_or(QString()), message);
        // Every exit leaves one sample; only a success is marked so.
        QCOMPARE(f.samples.size(), 1);
        QCOMPARE(f.samples.first().succeeded, !outcome->error);
        QCOMPARE(f.samples.first().statusCode, std::optional<int>(status));
    }

    void successPublishesBillingAndRouting()
    {
        CloudFixture f;
        f.make();
        f.fake->enqueue(HttpResponse{
            200,
            {{"Server-Timing", "total;dur=12.5, model;dur=9, auth;dur=1, replay;dur=0.5"},
             {"X-Qorvel-Metrics", "groq-v1"},
             {"X-Qorvel-Provider-Region", "eu-west\n"}},
            reply("Done.", ",\"routing\":{\"requestedSpeed\":\"Fast\",\"usedSpeed\":\"Very Very Fast\",\"billingSpeed\":"
                           "\"Very Very Fast\"},\"billing\":{\"chargedCredits\":0.02,\"balanceCredits\":3,"
                           "\"reservedCredits\":1,\"availableCredits\":2}")});
        auto outcome = f.correct(QStringLiteral("Dnoe."));
        drainEvents();
        QVERIFY(!outcome->error);
        const QorvelCorrectionResult result = **outcome->value;
        QCOMPARE(result.chargedCredits, std::optional<double>(0.02));
        QVERIFY(result.routing);
        QCOMPARE(result.routing->requestedModel.value(), CloudCorrectionModel::fast);
        QCOMPARE(result.routing->usedModel.value(), CloudCorrectionModel::veryVeryFast);
        QCOMPARE(accountText(f.cloud->account()), QStringLiteral("3/1/2"));
        QCOMPARE(f.cloud->lastChargedCredits(), std::optional<double>(0.02));
        QCOMPARE(f.eventKinds(),
                 (QList<QorvelDiagnosticEvent>{QorvelDiagnosticEvent::cloudRequestStarted,
                                               QorvelDiagnosticEvent::cloudRequestSucceeded}));
        QCOMPARE(f.events.last().details->retries, std::optional<qint64>(0));

        const VPSLatencySample &sample = f.samples.first();
        QCOMPARE(sample.serverMS, std::optional<double>(12.5));
        QCOMPARE(sample.modelMS, std::optional<double>(9));
        QCOMPARE(sample.serverAuthMS, std::optional<double>(1));
        QCOMPARE(sample.serverStages, (QMap<QString, double>{{QStringLiteral("replay"), 0.5}}));
        QVERIFY(sample.dashboardEligible);
        QVERIFY(!sample.providerRegion); // a line break is no region
        QCOMPARE(sample.characterCount, 5);
        QCOMPARE(sample.model, QStringLiteral("fast"));
    }

    // Signed out while the request was out: the result still returns, but nothing is published.
    void signOutDuringRequestPublishesNothing()
    {
        CloudFixture f;
        f.make();
        auto outcome = f.correct(QStringLiteral("Helo"));
        drainEvents();
        QCOMPARE(f.fake->waiting(), 1);
        f.account.auth->invalidateSessionIfUnauthorized(QStringLiteral("Bearer access-1"));
        f.fake->answerJson(200, reply("Hello", ",\"billing\":{\"chargedCredits\":0.01,\"balanceCredits\":4}"));
        drainEvents();
        // The login changed while the request was out: the reply is dropped as stale.
        QVERIFY(outcome->errorAs<CancellationError>());
        QVERIFY(!f.cloud->account());
    }

    void renewedTokenBeforeReplyPublishesNothing()
    {
        CloudFixture f;
        f.make();
        auto outcome = f.correct(QStringLiteral("Helo"));
        drainEvents();
        // A renewal keeps the login: the result returns, but its billing belongs to an old token.
        f.account.transport.enqueueJson(200, sessionReply(QStringLiteral("access-2"), QStringLiteral("refresh-2")));
        auto renewed = started(f.account.auth->authorizationAfterRejection(QStringLiteral("Bearer access-1")));
        drainEvents();
        QCOMPARE(**renewed, QStringLiteral("Bearer access-2"));
        f.fake->answerJson(200, reply("Hello", ",\"billing\":{\"chargedCredits\":0.01,\"balanceCredits\":4}"));
        drainEvents();
        QVERIFY(!outcome->error);
        QCOMPARE((*outcome->value)->correction, QStringLiteral("Hello"));
        QVERIFY(!f.cloud->account());
        QVERIFY(!f.cloud->lastChargedCredits());
    }

    // The budget covers the renewal: a resend that would start after the deadline is never sent.
    void resendAfterTheDeadlineTimesOut()
    {
        CloudFixture f;
        f.make();
        auto outcome = f.correct(QStringLiteral("Helo"));
        drainEvents();
        f.time.advance(QorvelCloudService::correctionDeadlineSeconds + 1);
        f.account.transport.enqueueJson(200, sessionReply(QStringLiteral("access-2"), QStringLiteral("refresh-2")));
        f.fake->answerJson(401, "{}");
        drainEvents();
        QCOMPARE(outcome->errorAs<NetworkError>()->code(), URLErrorCode::timedOut);
        QCOMPARE(f.fake->requests.size(), 1);
        QCOMPARE(f.account.lastAction(), QStringLiteral("refresh"));
    }

    // Asked again after it went unanswered, a correction is the same request, which the service charges
    // once; answered, refused, or asked otherwise, it is a new one.
    void unansweredRequestIsRepeated_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("repeated");
        for (const char *ending : {"timed out", "connection lost", "cancelled", "still processing", "gateway 504",
                                   "unreadable reply"})
            QTest::newRow(ending) << ending << QString() << true;
        for (const char *ending : {"corrected", "insufficient credit", "refused"})
            QTest::newRow(ending) << ending << QString() << false;
        for (const char *change : {"another text", "another speed", "another user", "eleven minutes later"})
            QTest::newRow(qPrintable(QStringLiteral("timed out, then ") + change)) << "timed out" << change << false;
        QTest::newRow("timed out, then sixteen other corrections unanswered")
            << "timed out" << "sixteen others" << false;
    }
    void unansweredRequestIsRepeated()
    {
        QFETCH(QString, ending);
        QFETCH(QString, change);
        QFETCH(bool, repeated);
        CloudFixture f;
        f.make();
        const auto timeOut = [&f] {
            // The call's own retries of a passing failure come first.
            for (int i = 0; i < 3; ++i)
                f.fake->enqueueError(std::make_exception_ptr(NetworkError(URLErrorCode::timedOut)));
        };
        CancelToken token;
        if (ending == "timed out")
            timeOut();
        else if (ending == "connection lost")
            for (int i = 0; i < 3; ++i)
                f.fake->enqueueError(std::make_exception_ptr(NetworkError(URLErrorCode::networkConnectionLost)));
        else if (ending == "still processing")
            for (int i = 0; i < 16; ++i)
                f.fake->enqueueJson(425, "{}");
        else if (ending == "gateway 504")
            f.fake->enqueueJson(504, "");
        else if (ending == "unreadable reply")
            f.fake->enqueueJson(200, "{\"correction\":");
        else if (ending == "corrected")
            f.fake->enqueueJson(200, reply(QStringLiteral("the cat")));
        else if (ending == "insufficient credit")
            f.fake->enqueueJson(402, "{}");
        else if (ending == "refused")
            f.fake->enqueueJson(400, "{}");
        auto first = f.correct(QStringLiteral("teh cat"), CorrectionLanguage(), CloudCorrectionModel::fast, token);
        drainEvents();
        if (ending == "cancelled")
            token.cancel();
        drainEvents();
        QVERIFY(first->finished);
        QCOMPARE(bool(first->error), ending != "corrected");

        QString text = QStringLiteral("teh cat");
        CloudCorrectionModel model = CloudCorrectionModel::fast;
        if (change == "another text")
            text = QStringLiteral("teh dog");
        else if (change == "another speed")
            model = CloudCorrectionModel::veryVeryFast;
        else if (change == "eleven minutes later")
            f.time.advance(660);
        else if (change == "another user") {
            f.account.transport.enqueueJson(200, sessionReply(QStringLiteral("access-2"), QStringLiteral("refresh-2"),
                                                              3600, QStringLiteral("user-2")));
            auto signedIn = run(f.account.auth->signIn(QStringLiteral("bo@example.com"), QStringLiteral("password")));
            drainEvents();
            QVERIFY(signedIn->value == std::optional<bool>(true));
        } else if (change == "sixteen others") {
            for (int i = 0; i < 16; ++i) {
                timeOut();
                auto other = f.correct(QStringLiteral("teh cat %1").arg(i));
                drainEvents();
                QVERIFY(other->errorAs<NetworkError>());
            }
        }
        f.fake->enqueueJson(200, reply(QStringLiteral("the cat")));
        auto second = f.correct(text, CorrectionLanguage(), model);
        drainEvents();
        QVERIFY(second->finished && !second->error);

        const QJsonObject sent = QJsonDocument::fromJson(f.fake->requests.first().body).object();
        const QJsonObject again = QJsonDocument::fromJson(f.fake->requests.last().body).object();
        for (const QString &member : {QStringLiteral("correctionId"), QStringLiteral("recoveryKey")})
            QCOMPARE(again.value(member) == sent.value(member), repeated);
        QCOMPARE(f.fake->requests.last().header("X-Qorvel-Request-ID"),
                 again.value(QStringLiteral("correctionId")).toString().toLatin1());
    }

    // An unanswered request's identity, with its recovery key, lives no longer than the sign-in it was
    // sent under: the same user signed in again asks anew, also when the sign-in ended while the
    // request was still out. A renewal keeps it.
    void unansweredIdentityEndsWithTheSignIn_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<bool>("whileOut");
        QTest::addColumn<bool>("repeated");
        for (const char *ending : {"signed out", "account deleted", "session rejected"}) {
            QTest::newRow(ending) << ending << false << false;
            QTest::newRow(qPrintable(QStringLiteral("%1 while the request is out").arg(QLatin1String(ending))))
                << ending << true << false;
        }
        QTest::newRow("session renewed") << "session renewed" << false << true;
    }
    void unansweredIdentityEndsWithTheSignIn()
    {
        QFETCH(QString, ending);
        QFETCH(bool, whileOut);
        QFETCH(bool, repeated);
        CloudFixture f;
        f.make();
        QorvelAuthService &auth = *f.account.auth;
        const auto end = [&] {
            if (ending == "signed out") {
                auto done = run(auth.signOut());
                drainEvents();
                QVERIFY(f.account.transport.answerJson(200, "{}"));
                drainEvents();
                QVERIFY(done->finished);
            } else if (ending == "account deleted") {
                auto deleted = run(auth.deleteAccount(QStringLiteral("secret"), QString()));
                drainEvents();
                QVERIFY(f.account.transport.answerJson(200, "{}"));
                drainEvents();
                QVERIFY(deleted->value == std::optional<bool>(true));
            } else if (ending == "session rejected") {
                QVERIFY(auth.invalidateSessionIfUnauthorized(QStringLiteral("Bearer access-1")));
            } else {
                f.account.transport.enqueueJson(200, sessionReply(QStringLiteral("access-2"), QStringLiteral("refresh-2")));
                auto renewed = run(auth.authorizationAfterRejection(QStringLiteral("Bearer access-1")));
                drainEvents();
                QVERIFY(renewed->finished);
                QCOMPARE(auth.session()->accessToken, QStringLiteral("access-2"));
                return;
            }
            QVERIFY(!auth.isSignedIn());
            // The same user again.
            f.account.transport.enqueueJson(200, sessionReply(QStringLiteral("access-3"), QStringLiteral("refresh-3")));
            auto signedIn = run(auth.signIn(QStringLiteral("ada@example.com"), QStringLiteral("password")));
            drainEvents();
            QVERIFY(signedIn->value == std::optional<bool>(true));
            QCOMPARE(auth.session()->userId, QStringLiteral("user-1"));
        };

        // The correction times out: its retries come first, the last one is left waiting.
        for (int i = 0; i < 2; ++i)
            f.fake->enqueueError(std::make_exception_ptr(NetworkError(URLErrorCode::timedOut)));
        auto first = f.correct(QStringLiteral("teh cat"));
        drainEvents();
        if (whileOut)
            end();
        QVERIFY(f.fake->fail(std::make_exception_ptr(NetworkError(URLErrorCode::timedOut))));
        drainEvents();
        QVERIFY(first->errorAs<NetworkError>());
        if (!whileOut)
            end();

        f.fake->enqueueJson(200, reply(QStringLiteral("the cat")));
        auto second = f.correct(QStringLiteral("teh cat"));
        drainEvents();
        QVERIFY(second->finished && !second->error);
        const QJsonObject sent = QJsonDocument::fromJson(f.fake->requests.first().body).object();
        const QJsonObject again = QJsonDocument::fromJson(f.fake->requests.last().body).object();
        for (const QString &member : {QStringLiteral("correctionId"), QStringLiteral("recoveryKey")})
            QCOMPARE(again.value(member) == sent.value(member), repeated);
    }

    void unavailableStartsNothing()
    {
        CloudFixture f;
        f.make();
        // Blank text: nothing at all.
        auto blank = f.correct(QStringLiteral(" \n\t"));
        drainEvents();
        QVERIFY(blank->finished && !blank->error && !*blank->value);
        QVERIFY(f.fake->requests.isEmpty() && f.events.isEmpty() && f.samples.isEmpty());

        // No secure random bytes: nothing is sent.
        f.random.fails = true;
        auto noRandom = f.correct(QStringLiteral("text"));
        drainEvents();
        QCOMPARE(noRandom->errorAs<QorvelCloudError>()->kind(), QorvelCloudError::Kind::secureRandomUnavailable);
        QVERIFY(f.fake->requests.isEmpty());
        QCOMPARE(f.samples.size(), 1);

        // Signed out: the sign-in sentence.
        f.account.auth->invalidateSessionIfUnauthorized(QStringLiteral("Bearer access-1"));
        auto signedOut = f.correct(QStringLiteral("text"));
        drainEvents();
        QCOMPARE(signedOut->errorAs<QorvelCloudError>()->kind(), QorvelCloudError::Kind::authenticationRequired);
        QCOMPARE(*f.cloud->loadingError(), QStringLiteral("Sign in from Qorvel Settings, then try again."));

        // No endpoint: even a blank text says so.
        f.endpoint = QUrl();
        QorvelCloudService inert{inertCloudDependencies()};
        auto none = run(inert.correctText(QStringLiteral(" "), CorrectionPipelineConfiguration(), CancelToken()));
        drainEvents();
        QVERIFY(none->finished && !*none->value);
        QCOMPARE(*inert.loadingError(), QStringLiteral("Your balance cannot be loaded because the secure service is unavailable."));
    }

    // Cancelling the correction ends the request at once with the cancellation, which is never retried.
    void cancellationAbortsTheRequest()
    {
        CloudFixture f;
        f.make();
        CancelToken token;
        auto outcome = f.correct(QStringLiteral("text"), CorrectionLanguage(), CloudCorrectionModel::fast, token);
        drainEvents();
        QCOMPARE(f.fake->waiting(), 1);
        token.cancel();
        drainEvents();
        QVERIFY(outcome->errorAs<CancellationError>());
        QCOMPARE(f.fake->requests.size(), 1);
        QCOMPARE(f.events.last().event, QorvelDiagnosticEvent::cloudRequestFailed);
        QCOMPARE(f.events.last().details->reason, std::optional<QString>(QStringLiteral("cancelled")));
    }

    void cloudErrorDescriptions_data()
    {
        QTest::addColumn<QorvelCloudError>("error");
        QTest::addColumn<QString>("description");
        QTest::newRow("busy") << QorvelCloudError::temporarilyBusy() << "Cloud capacity is briefly busy.";
        QTest::newRow("busy 1 s") << QorvelCloudError::temporarilyBusy(1) << "Cloud capacity is busy. Retry in 1 seconds.";
        QTest::newRow("http") << QorvelCloudError::httpError(502) << "Qorvel Cloud HTTP error 502";
        QTest::newRow("auth") << QorvelCloudError::authenticationRequired() << "Qorvel Cloud authentication required";
        QTest::newRow("credits") << QorvelCloudError::insufficientCredits() << "Not enough credit. Please top up.";
        QTest::newRow("admission") << QorvelCloudError::admissionUnavailable()
                                   << "Qorvel could not confirm the correction request. Try again shortly.";
        QTest::newRow("random") << QorvelCloudError::secureRandomUnavailable() << "Secure correction recovery is unavailable";
        QTest::newRow("language") << QorvelCloudError::languageUnavailable()
            << "This correction language is not available right now. Choose Smart detection in Settings, then try again.";
    }

    void cloudErrorDescriptions()
    {
        QFETCH(QorvelCloudError, error);
        QTEST(error.errorDescription(), "description");
    }

    // A 401 nobody could renew is no failure the log knows by name.
    void renewalUnavailableIsUnexpected()
    {
        const CorrectionFailureCause cause = failureCause(std::make_exception_ptr(AuthenticatedRequestRecoveryError()));
        QCOMPARE(cause.reason, QStringLiteral("unexpected"));
        QVERIFY(!cause.httpStatus);
    }

    void recoveryOfRejectedRequests()
    {
        AuthFixture account;
        account.makeSignedIn(account.session());
        FakeHttpTransport service;
        auto send = [&service](HttpRequest request) { return service.send(std::move(request)); };
        auto recover = [&](const QByteArray &authorization) {
            HttpRequest request;
            request.headers = {{"Authorization", authorization}};
            return run(performRecoverableRequest(*account.auth, request, send, CancelToken()));
        };

        // A header that is no longer the session's is not sent.
        auto stale = recover("Bearer access-0");
        drainEvents();
        QVERIFY(stale->errorAs<CancellationError>());
        QVERIFY(service.requests.isEmpty());

        // 401 and the renewal cannot be reached: the same login, nothing to resend with.
        service.enqueueJson(401, "{}");
        account.transport.enqueueError(std::make_exception_ptr(NetworkError(URLErrorCode::notConnectedToInternet)));
        auto unreachable = recover("Bearer access-1");
        drainEvents();
        QVERIFY(unreachable->errorAs<AuthenticatedRequestRecoveryError>());
        QVERIFY(account.auth->session());

        // 401 and the renewal is refused: signed out, and the caller gets the first 401 as it was sent.
        service.enqueueJson(401, "{}");
        account.transport.enqueueJson(400, "{\"error\":\"invalid_grant\"}");
        auto refused = recover("Bearer access-1");
        drainEvents();
        QVERIFY(!refused->error);
        QCOMPARE(refused->value->response.status, 401);
        QCOMPARE(refused->value->authorization, QStringLiteral("Bearer access-1"));
        QVERIFY(!account.auth->session());
        QCOMPARE(service.requests.size(), 2); // never resent
    }

    void retryPolicy()
    {
        CorrectionNetworkRetryPolicy p;
        QCOMPARE(p.processingRetryDelay(std::nullopt, 1.5), std::optional<double>(1));
        QCOMPARE(p.processingRetryDelay(5, 10), std::optional<double>(2));
        QCOMPARE(p.processingRetryDelay(1, 0.9), std::nullopt); // not strictly shorter than what is left
        QCOMPARE(p.processingRetryDelay(std::nullopt, 1.0), std::nullopt);
        QCOMPARE(p.processingPolls, 2);
        p.processingPolls = 15;
        QCOMPARE(p.processingRetryDelay(std::nullopt, 30), std::nullopt);

        QCOMPARE(p.safeHTTPRetryDelay(503, "true", std::nullopt, 30), std::nullopt);
        QCOMPARE(p.safeHTTPRetryDelay(500, "1", std::nullopt, 30), std::nullopt);
        QCOMPARE(p.safeHTTPRetryDelay(504, "1", 2, 30), std::optional<double>(2));
        QCOMPARE(p.safeHTTPRetryDelay(502, "1", std::nullopt, 30), std::nullopt); // one per run

        QCOMPARE(p.transportRetryDelay(URLErrorCode::notConnectedToInternet, 30), std::nullopt);
        QCOMPARE(p.transportRetryDelay(URLErrorCode::timedOut, 0.2), std::nullopt);
        QCOMPARE(p.transportRetryDelay(URLErrorCode::timedOut, 30), std::optional<double>(0.25));
        QCOMPARE(p.transportRetryDelay(URLErrorCode::cannotFindHost, 30), std::optional<double>(0.5));
        QCOMPARE(p.transportRetryDelay(URLErrorCode::cannotConnectToHost, 30), std::nullopt);
        QCOMPARE(p.countedRetries(), 3); // polls are not counted
    }

    void headerReaders_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<std::optional<qint64>>("unsignedValue");
        QTest::addColumn<std::optional<qint64>>("signedValue");
        const std::optional<qint64> none;
        QTest::newRow("integer") << QByteArray("5") << std::optional<qint64>(5) << std::optional<qint64>(5);
        QTest::newRow("padded") << QByteArray(" 2 ") << std::optional<qint64>(2) << std::optional<qint64>(2);
        QTest::newRow("negative") << QByteArray("-3") << none << std::optional<qint64>(-3);
        QTest::newRow("plus") << QByteArray("+3") << none << std::optional<qint64>(3);
        QTest::newRow("fraction") << QByteArray("1.5") << none << none;
        QTest::newRow("date") << QByteArray("Wed, 21 Oct 2015 07:28:00 GMT") << none << none;
        QTest::newRow("empty") << QByteArray() << none << none;
        QTest::newRow("sign only") << QByteArray("-") << none << none;
    }

    void headerReaders()
    {
        QFETCH(QByteArray, value);
        QTEST(QorvelCorrectionWire::unsignedSeconds(value), "unsignedValue");
        QTEST(QorvelCorrectionWire::signedSeconds(value), "signedValue");
        QVERIFY(QorvelCorrectionWire::isRetrySafe("1"));
        QVERIFY(!QorvelCorrectionWire::isRetrySafe("true") && !QorvelCorrectionWire::isRetrySafe(" 1"));
    }

    void accountAndErrorBodies()
    {
        using namespace QorvelCorrectionWire;
        QCOMPARE(decodeAccount("{\"balanceCredits\":1,\"reservedCredits\":0,\"availableCredits\":1}"),
                 std::optional<QorvelCloudAccount>(QorvelCloudAccount{1, 0, 1}));
        QVERIFY(!decodeAccount("{\"balanceCredits\":1,\"availableCredits\":1}"));
        QVERIFY(!decodeAccount("{\"balanceCredits\":\"1\",\"reservedCredits\":0,\"availableCredits\":1}"));
        QVERIFY(!decodeAccount("[]"));
        QVERIFY(decodeCreditError("{\"error\":\"x\",\"other\":[1]}"));
        QVERIFY(!decodeCreditError("{\"error\":3}"));
        QVERIFY(!decodeCreditError(""));
    }

    // The encoded body is stable and escapes what JSON requires.
    void bodyEncoding()
    {
        QorvelCorrectionWire::CorrectionRequest request{
            QStringLiteral("say \"hi\"\n\\ é"),
            {CloudCorrectionModel::fast, CorrectionWritingMode::proofread, CorrectionLanguage::automatic},
            CorrectionRequestIdentity{QStringLiteral("id"), QStringLiteral("key")}};
        const QByteArray encoded = request.encode();
        QCOMPARE(encoded, request.encode());
        QCOMPARE(QJsonDocument::fromJson(encoded).object().value(QStringLiteral("text")).toString(), request.text);
        QVERIFY(encoded.startsWith("{\"text\":"));
        QVERIFY(encoded.endsWith(",\"correctionId\":\"id\",\"recoveryKey\":\"key\"}"));
    }

    // The service reads these exact bytes: the keys, their order, and no language when it is detected.
    void bodyBytes_data()
    {
        QTest::addColumn<CorrectionPipelineConfiguration>("configuration");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("detected language")
            << CorrectionPipelineConfiguration{CloudCorrectionModel::fast, CorrectionWritingMode::proofread,
                                               CorrectionLanguage::automatic}
            << QByteArray(R"({"text":"Ths","mode":"cloud_fast","cloudModel":"fast","correctionStyle":"proofread",)"
                          R"("correctionId":"id","recoveryKey":"key"})");
        QTest::newRow("forced language")
            << CorrectionPipelineConfiguration{CloudCorrectionModel::veryVeryFast, CorrectionWritingMode::contextual,
                                               CorrectionLanguage::englishUK}
            << QByteArray(R"({"text":"Ths","mode":"cloud_fast","cloudModel":"very_very_fast",)"
                          R"("correctionStyle":"contextual","language":"en-GB","correctionId":"id","recoveryKey":"key"})");
    }

    void bodyBytes()
    {
        QFETCH(CorrectionPipelineConfiguration, configuration);
        QFETCH(QByteArray, expected);
        const QorvelCorrectionWire::CorrectionRequest request{
            QStringLiteral("Ths"), configuration, CorrectionRequestIdentity{QStringLiteral("id"), QStringLiteral("key")}};
        QCOMPARE(request.encode(), expected);
    }
};

QTEST_MAIN(TestCloudCorrection)
#include "tst_cloud_correction.moc"
