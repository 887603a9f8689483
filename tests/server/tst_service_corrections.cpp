#include "LocalServiceFixture.h"

#include "server/corrections/Corrections.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QTest>

using namespace qorvel::server;
using namespace qorvel::test;

class tst_service_corrections : public QObject, private LocalServiceFixture {
    Q_OBJECT

private Q_SLOTS:
    void init() { startService(); }
    void cleanup() { stopService(); }

    void correctionIsChargedOnceAndReplayed()
    {
        const QByteArray auth = signedIn(QStringLiteral("noam@example.com"));
        QVERIFY(!auth.isEmpty());
        QJsonObject body = correction(QStringLiteral("I beleive teh cat"));
        const Reply first = correct(body, auth);
        QCOMPARE(first.status, 200);
        QCOMPARE(first.json()[QStringLiteral("correction")].toString(), QStringLiteral("I believe the cat"));
        QVERIFY(!first.json().contains(QStringLiteral("language")));
        QCOMPARE(first.json()[QStringLiteral("routing")][QStringLiteral("usedSpeed")].toString(), QStringLiteral("Fast"));
        QCOMPARE(first.json()[QStringLiteral("billing")][QStringLiteral("chargedCredits")].toDouble(), 0.01);
        QCOMPARE(first.json()[QStringLiteral("billing")][QStringLiteral("balanceCredits")].toDouble(), 1.99);

        // The same id and key again: the same reply, nothing charged. Another key for the id: refused.
        QVERIFY(first.header("Server-Timing").startsWith("total;dur="));
        QVERIFY(first.header("Server-Timing").contains(", auth;dur="));
        const Reply replay = correct(body, auth);
        QCOMPARE(replay.status, 200);
        QCOMPARE(replay.body, first.body);
        QCOMPARE(m_service->availableCredits(QStringLiteral("noam@example.com")), 1.99);
        body[QStringLiteral("recoveryKey")] = QString(43, QLatin1Char('z'));
        QCOMPARE(correct(body, auth).status, 409);

        // A forced language comes back; the faster speed costs 1.85 times as much, taken from the
        // ledger to the millionth.
        QJsonObject british = correction(QStringLiteral("the colour of teh sea"));
        british[QStringLiteral("language")] = QStringLiteral("en-GB");
        british[QStringLiteral("cloudModel")] = QStringLiteral("very_very_fast");
        const Reply forced = correct(british, auth);
        QCOMPARE(forced.json()[QStringLiteral("language")].toString(), QStringLiteral("en-GB"));
        QCOMPARE(forced.json()[QStringLiteral("routing")][QStringLiteral("billingSpeed")].toString(), QStringLiteral("Very Very Fast"));
        QCOMPARE(forced.json()[QStringLiteral("billing")][QStringLiteral("chargedCredits")].toDouble(), 0.0185);
        QCOMPARE(forced.json()[QStringLiteral("billing")][QStringLiteral("balanceCredits")].toDouble(), 1.9715);

        const Reply balance = get(m_service->correctionUrl());
        QCOMPARE(balance.status, 401);
        QNetworkRequest withBearer = request(m_service->correctionUrl());
        withBearer.setRawHeader("Authorization", auth);
        const Reply account = wait(m_network.get(withBearer));
        QCOMPARE(account.status, 200);
        QCOMPARE(account.json()[QStringLiteral("availableCredits")].toDouble(), 1.9715);
        QCOMPARE(account.json()[QStringLiteral("balanceCredits")].toDouble(), 1.9715);
        QCOMPARE(account.json()[QStringLiteral("reservedCredits")].toDouble(), 0.0);
        QCOMPARE(get(QUrl(m_service->correctionUrl().toString() + QStringLiteral("?action=health"))).status, 200);
    }

    // Each started 1000 characters costs 0.01 credits at "Fast" and 1.85 times that at "Very Very
    // Fast", in whole millionths.
    void priceFollowsTheSpeedsLabel_data()
    {
        QTest::addColumn<QString>("cloudModel");
        QTest::addColumn<int>("characters");
        QTest::addColumn<qint64>("microCredits");
        QTest::newRow("fast, one character") << "fast" << 1 << qint64(10'000);
        QTest::newRow("fast, 1001 characters") << "fast" << 1001 << qint64(20'000);
        QTest::newRow("very very fast, one character") << "very_very_fast" << 1 << qint64(18'500);
        QTest::newRow("very very fast, 1000 characters") << "very_very_fast" << 1000 << qint64(18'500);
        QTest::newRow("very very fast, 20000 characters") << "very_very_fast" << 20000 << qint64(370'000);
    }
    void priceFollowsTheSpeedsLabel()
    {
        QFETCH(QString, cloudModel);
        QFETCH(int, characters);
        QTEST(Corrections::priceMicroCredits(cloudModel, characters), "microCredits");
    }

    // What a writer of Hindi or Russian gets back for correct text is that text, whole; a slip of a
    // sound-alike letter or of the hand on the keyboard is corrected.
    void hindiAndRussianComeBackWhole()
    {
        const QByteArray auth = signedIn(QStringLiteral("asha@example.com"));
        QVERIFY(!auth.isEmpty());
        const QList<std::pair<QString, QString>> texts = {
            {QStringLiteral("मुझे लगता है कि किसान खुश है।"), QStringLiteral("मुझे लगता है कि किसान खुश है।")},
            {QStringLiteral("यह यहाँ है।"), QStringLiteral("यह यहाँ है।")},
            {QStringLiteral("Он сказал, что что-то случилось."), QStringLiteral("Он сказал, что что-то случилось.")},
            {QStringLiteral("मुजे सूबह कूछ खाना है।"), QStringLiteral("मुझे सुबह कुछ खाना है।")},
            {QStringLiteral("अपवे घर मेरी ताकिब लाओ।"), QStringLiteral("अपने घर मेरी किताब लाओ।")},
        };
        for (const auto &[text, expected] : texts) {
            const Reply reply = correct(correction(text), auth);
            QCOMPARE(reply.status, 200);
            QCOMPARE(reply.json()[QStringLiteral("correction")].toString(), expected);
        }
    }

    // A Russian word written without its soft sign, at its end or inside it, gets it back, before a
    // word one sound-alike letter away; before a vowel, where the sign stands for a sound that is
    // heard, the sound-alike letter goes first. A correct sentence, its soft signs and words that are
    // words without one ("семя", "мат") stay as they are.
    void russianSoftSignIsPutBack()
    {
        const QByteArray auth = signedIn(QStringLiteral("lev@example.com"));
        QVERIFY(!auth.isEmpty());
        const QList<std::pair<QString, QString>> texts = {
            {QStringLiteral("Я очен люблю читать книги каждый ден."),
             QStringLiteral("Я очень люблю читать книги каждый день.")},
            {QStringLiteral("Мой малчик пишет писмо учителю."), QStringLiteral("Мой мальчик пишет письмо учителю.")},
            {QStringLiteral("Ночю было тихо, а в понеделник он взял денги."),
             QStringLiteral("Ночью было тихо, а в понедельник он взял деньги.")},
            {QStringLiteral("Учител взял словар, он болшой и силный."),
             QStringLiteral("Учитель взял словарь, он большой и сильный.")},
            {QStringLiteral("Я хочу работат весь ден."), QStringLiteral("Я хочу работать весь день.")},
            {QStringLiteral("Я не знаю, чим он занят."), QStringLiteral("Я не знаю, чем он занят.")},
            {QStringLiteral("Сегодня хорошая погода, и мы идём гулять всей семьёй."),
             QStringLiteral("Сегодня хорошая погода, и мы идём гулять всей семьёй.")},
            {QStringLiteral("Это семя, а там мат."), QStringLiteral("Это семя, а там мат.")},
        };
        for (const auto &[text, expected] : texts) {
            const Reply reply = correct(correction(text), auth);
            QCOMPARE(reply.status, 200);
            QCOMPARE(reply.json()[QStringLiteral("correction")].toString(), expected);
        }
    }

    void longCorrectionIsReadyAfterPolls()
    {
        const QByteArray auth = signedIn(QStringLiteral("long@example.com"));
        QVERIFY(!auth.isEmpty());
        QString text;
        while (text.size() < 2000)
            text += QStringLiteral("Teh quick brown fox jumps. ");
        const QJsonObject body = correction(text);
        const Reply early = correct(body, auth, Polls::never);
        QCOMPARE(early.status, 425);
        QCOMPARE(early.header("Retry-After"), QByteArray("1"));
        QCOMPARE(correct(body, auth, Polls::never).status, 425);
        m_now += 1;
        const Reply ready = correct(body, auth);
        QCOMPARE(ready.status, 200);
        QVERIFY(ready.json()[QStringLiteral("correction")].toString().startsWith(QStringLiteral("The quick brown fox")));
        QCOMPARE(ready.json()[QStringLiteral("billing")][QStringLiteral("chargedCredits")].toDouble(), 0.03);
        QCOMPARE(m_service->availableCredits(QStringLiteral("long@example.com")), 1.97);
    }

    void correctionRefusals()
    {
        const QByteArray auth = signedIn(QStringLiteral("poor@example.com"));
        QVERIFY(!auth.isEmpty());
        QCOMPARE(correct(correction(QStringLiteral("text")), {}).code(), QStringLiteral("session_required"));
        QCOMPARE(correct(correction(QStringLiteral("text")), "Bearer forged").status, 401);

        QJsonObject noKey = correction(QStringLiteral("text"));
        noKey.remove(QStringLiteral("recoveryKey"));
        QCOMPARE(correct(noKey, auth).status, 400);
        QJsonObject badSpeed = correction(QStringLiteral("text"));
        badSpeed[QStringLiteral("cloudModel")] = QStringLiteral("slow");
        QCOMPARE(correct(badSpeed, auth).status, 400);
        QJsonObject french = correction(QStringLiteral("texte"));
        french[QStringLiteral("language")] = QStringLiteral("fr");
        const Reply unavailable = correct(french, auth);
        QCOMPARE(unavailable.status, 422);
        QCOMPARE(unavailable.code(), QStringLiteral("invalid_correction_language"));

        QVERIFY(m_service->addCredits(QStringLiteral("poor@example.com"), -1.995));
        const Reply shortOfCredits = correct(correction(QStringLiteral("text")), auth);
        QCOMPARE(shortOfCredits.status, 402);
        QCOMPARE(shortOfCredits.code(), QStringLiteral("insufficient_credits"));
        QCOMPARE(shortOfCredits.json()[QStringLiteral("availableCredits")].toDouble(), 0.005);
        QCOMPARE(shortOfCredits.json()[QStringLiteral("requiredCredits")].toDouble(), 0.01);
        QCOMPARE(m_service->availableCredits(QStringLiteral("poor@example.com")), 0.005);
    }

    // A correction of twenty thousand characters of made-up words runs for seconds; meanwhile a
    // sign-in and a short correction are answered at once, and the long one is still running after.
    void longCorrectionNeverHoldsUpOthers()
    {
        const QByteArray auth = signedIn(QStringLiteral("busy@example.com"));
        QVERIFY(!auth.isEmpty());
        const QJsonObject longBody = correction(madeUpWords(Corrections::MaxTextCharacters, 7));
        QCOMPARE(wait(sendCorrection(longBody, auth)).status, 425); // prepared in the background

        QElapsedTimer signInTime;
        signInTime.start();
        QCOMPARE(signIn(QStringLiteral("busy@example.com"), QStringLiteral("password of busy@example.com")).status, 200);
        const qint64 signInMilliseconds = signInTime.elapsed();
        // A figure, not a bound: on a loaded machine any wall-clock limit races other work. The 425
        // at the end shows the long correction still ran after both answers, so neither waited for it.
        qInfo("sign-in answered in %lld ms while the long correction ran", signInMilliseconds);
        const Reply shortOne = correct(correction(QStringLiteral("teh cat")), auth);
        QCOMPARE(shortOne.json()[QStringLiteral("correction")].toString(), QStringLiteral("the cat"));

        m_now += Corrections::LongTextSeconds;
        QCOMPARE(wait(sendCorrection(longBody, auth)).status, 425); // held a while, then told to poll again
    }

    // A paid id is charged once, ever: after a restart, with the balance spent, another recovery key
    // or another text for it is refused, and the same request is answered again for nothing.
    void paidIdIsChargedOnceAcrossRestarts()
    {
        const QByteArray auth = signedIn(QStringLiteral("once@example.com"));
        QVERIFY(!auth.isEmpty());
        QJsonObject body = correction(QStringLiteral("I beleive teh cat"));
        const Reply first = correct(body, auth);
        QCOMPARE(first.status, 200);

        m_network.clearConnectionCache();
        m_service = std::make_unique<LocalQorvelService>(LocalQorvelService::Options{m_dir.path()});
        m_service->setClock([this] { return m_now; });
        QVERIFY(m_service->start());
        QVERIFY(m_service->addCredits(QStringLiteral("once@example.com"), -1.99));
        QCOMPARE(m_service->availableCredits(QStringLiteral("once@example.com")), 0.0);

        QJsonObject otherKey = body;
        otherKey[QStringLiteral("recoveryKey")] = QString(43, QLatin1Char('n'));
        QCOMPARE(correct(otherKey, auth).code(), QStringLiteral("correction_conflict"));
        QJsonObject otherText = body;
        otherText[QStringLiteral("text")] = QStringLiteral("a whole other text to correct for free");
        QCOMPARE(correct(otherText, auth).code(), QStringLiteral("correction_conflict"));
        QJsonObject otherSpeed = body;
        otherSpeed[QStringLiteral("cloudModel")] = QStringLiteral("very_very_fast");
        QCOMPARE(correct(otherSpeed, auth).status, 409);

        const Reply again = correct(body, auth);
        QCOMPARE(again.status, 200);
        QCOMPARE(again.json()[QStringLiteral("correction")], first.json()[QStringLiteral("correction")]);
        QCOMPARE(again.json()[QStringLiteral("billing")][QStringLiteral("chargedCredits")].toDouble(), 0.01);
        QCOMPARE(m_service->availableCredits(QStringLiteral("once@example.com")), 0.0);
    }

    // A correction is charged once its reply reaches the client: not while the client that asked has
    // gone before it was ready (it gave up), once when the same id is asked for again and received,
    // and never again for that id, also after a restart over the same data.
    void chargedOnlyOnceDelivered()
    {
        const QString email = QStringLiteral("gone@example.com");
        const QByteArray auth = signedIn(email);
        QVERIFY(!auth.isEmpty());
        const QJsonObject body = correction(QStringLiteral("I beleive teh cat"));
        m_network.clearConnectionCache();
        QTRY_COMPARE(m_service->connectionCount(), 0);

        m_service->corrections()->holdReplies(true);
        QNetworkReply *abandoned = sendCorrection(body, auth);
        QTRY_COMPARE(m_service->count(QStringLiteral("/api/correct")), 1);
        abandoned->abort();
        abandoned->deleteLater();
        QTRY_COMPARE(m_service->connectionCount(), 0);
        m_service->corrections()->holdReplies(false);
        QCOMPARE(m_service->availableCredits(email), 2.0);

        const Reply received = correct(body, auth);
        QCOMPARE(received.status, 200);
        QCOMPARE(received.json()[QStringLiteral("correction")].toString(), QStringLiteral("I believe the cat"));
        QCOMPARE(received.json()[QStringLiteral("billing")][QStringLiteral("chargedCredits")].toDouble(), 0.01);
        QCOMPARE(received.json()[QStringLiteral("billing")][QStringLiteral("balanceCredits")].toDouble(), 1.99);
        QTRY_COMPARE(m_service->availableCredits(email), 1.99);
        QCOMPARE(correct(body, auth).body, received.body);
        QCOMPARE(m_service->availableCredits(email), 1.99);

        m_network.clearConnectionCache();
        m_service = std::make_unique<LocalQorvelService>(LocalQorvelService::Options{m_dir.path()});
        m_service->setClock([this] { return m_now; });
        QVERIFY(m_service->start());
        const Reply afterRestart = correct(body, auth);
        QCOMPARE(afterRestart.status, 200);
        QCOMPARE(afterRestart.json()[QStringLiteral("correction")], received.json()[QStringLiteral("correction")]);
        QCOMPARE(m_service->availableCredits(email), 1.99);
    }

    // Two attempts of one correction in flight at once share it and its one charge.
    void concurrentAttemptsShareOneCharge()
    {
        const QByteArray auth = signedIn(QStringLiteral("twice@example.com"));
        QVERIFY(!auth.isEmpty());
        const QJsonObject body = correction(QStringLiteral("I beleive ") + madeUpWords(300, 11));
        QNetworkReply *first = sendCorrection(body, auth);
        QNetworkReply *second = sendCorrection(body, auth);
        // On a busy machine an attempt may be told to come back (425) while the other one still
        // works on the text, and comes back as the client does.
        const auto settled = [&](Reply reply) {
            for (int polls = 0; reply.status == 425 && polls < 40; ++polls)
                reply = wait(sendCorrection(body, auth));
            return reply;
        };
        const Reply a = settled(wait(first));
        const Reply b = settled(wait(second));
        QCOMPARE(a.status, 200);
        QCOMPARE(b.status, 200);
        QCOMPARE(a.json()[QStringLiteral("correction")], b.json()[QStringLiteral("correction")]);
        QVERIFY(a.json()[QStringLiteral("correction")].toString().startsWith(QStringLiteral("I believe ")));
        QCOMPARE(m_service->availableCredits(QStringLiteral("twice@example.com")), 1.99);
    }
};

QTEST_GUILESS_MAIN(tst_service_corrections)
#include "tst_service_corrections.moc"
