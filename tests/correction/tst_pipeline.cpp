#include "model/CloudCorrectionProviding.h"
#include "model/CorrectionPipelineError.h"
#include "correction/pipeline/CorrectionPipeline.h"
#include "VirtualTime.h"

#include <QTest>

#include <functional>
#include <stdexcept>

using namespace qorvel;
using namespace Qt::StringLiterals;

namespace {

// A failure of the service, as the cloud client would throw it.
struct ServiceFailure : std::runtime_error {
    ServiceFailure() : std::runtime_error("service failed") {}
};

// Answers each chunk with its trimmed text in upper case, charged 0.5 credits, unless a test scripts
// otherwise. With a delay it waits on the virtual clock first, so a test can act while a request is
// in flight.
class FakeCloudProvider final : public CloudCorrectionProviding {
public:
    using Handler = std::function<std::optional<QorvelCorrectionResult>(const QString &chunk, int call)>;

    explicit FakeCloudProvider(test::VirtualTime &time) : m_time(time) {}

    QCoro::Task<std::optional<QorvelCorrectionResult>>
    correctText(QString text, CorrectionPipelineConfiguration configuration, CancelToken token) override
    {
        const int call = int(sent.size());
        sent.append(text);
        tokens.append(token);
        configurations.append(configuration);
        models.append(configuration.cloudModel);
        if (delay > 0)
            co_await m_time.sleep(delay);
        if (handler)
            co_return handler(text, call);
        co_return QorvelCorrectionResult{text.trimmed().toUpper(), std::nullopt, {configuration.cloudModel}, 0.5};
    }

    Handler handler;
    double delay = 0;
    QStringList sent;
    QList<CancelToken> tokens;
    QList<CorrectionPipelineConfiguration> configurations;
    QList<CloudCorrectionModel> models;

private:
    test::VirtualTime &m_time;
};

struct Outcome {
    std::optional<QorvelCorrectionResult> result;
    std::exception_ptr error;

    template<typename E>
    const E *errorAs() const
    {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const E &e) {
            return &e; // the exception object outlives the handler: error keeps it alive
        } catch (...) {
        }
        return nullptr;
    }
};

// Keeps a throwing run from stalling waitFor.
QCoro::Task<Outcome> outcomeOf(QCoro::Task<std::optional<QorvelCorrectionResult>> task)
{
    Outcome outcome;
    try {
        outcome.result = co_await std::move(task);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

const CorrectionPipelineConfiguration kFast{CloudCorrectionModel::fast, CorrectionWritingMode::proofread,
                                            CorrectionLanguage::automatic};
const CorrectionPipelineConfiguration kVeryFast{CloudCorrectionModel::veryVeryFast, CorrectionWritingMode::proofread,
                                                CorrectionLanguage::automatic};

// Three chunks at a limit of 12 units.
const QString kThreeChunks = u"aaaa bbbb\ncccc dddd\neeee ffff"_s;
const QString kThreeChunksCorrected = u"AAAA BBBB\nCCCC DDDD\nEEEE FFFF"_s;

struct Fixture {
    test::VirtualTime time{1000.0};
    FakeCloudProvider provider{time};
    std::optional<QString> scope = u"user-1:session-1"_s;
    CorrectionPipeline pipeline{provider, 12, [this] { return scope; }, 600, time, time};

    Outcome run(const QString &text, CorrectionPipelineConfiguration configuration = kFast, CancelToken token = {})
    {
        return QCoro::waitFor(outcomeOf(pipeline.correct(text, configuration, token)));
    }
};

} // namespace

class PipelineTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void blankTextSendsNothing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("whitespace") << u" \n\t "_s;
        QTest::newRow("blank chunks only") << QString(30, u' ') + u"\n"_s + QString(30, u'\t');
    }

    void blankTextSendsNothing()
    {
        QFETCH(QString, text);
        Fixture f;
        const Outcome outcome = f.run(text);
        QVERIFY(!outcome.error);
        QVERIFY(!outcome.result);
        QVERIFY(f.provider.sent.isEmpty());
    }

    void chunksAreSentInOrderAndJoined()
    {
        Fixture f;
        const QString text = u"  aaaa bbbb\n\n      \ncccc dddd "_s; // a blank middle chunk is not sent
        f.provider.handler = [](const QString &chunk, int) {
            // The service adds and drops whitespace at will; each chunk keeps its own.
            return QorvelCorrectionResult{u"\n "_s + chunk.trimmed().toUpper() + u"  "_s, std::nullopt, {}, 1.0};
        };
        const Outcome outcome = f.run(text);
        QVERIFY(!outcome.error);
        QCOMPARE(f.provider.sent, (QStringList{u"  aaaa bbbb\n"_s, u"cccc dddd "_s}));
        // Each chunk asks for the run's options (the wire adds the mode "cloud_fast" to every request).
        QCOMPARE(f.provider.configurations, (QList<CorrectionPipelineConfiguration>{kFast, kFast}));
        QCOMPARE(outcome.result->correction, u"  AAAA BBBB\n\n      \nCCCC DDDD "_s);
        QCOMPARE(outcome.result->chargedCredits, std::optional<double>(2.0));
    }

    void mergesRoutingSpeedsAndCharges_data()
    {
        QTest::addColumn<QList<std::optional<double>>>("charges");
        QTest::addColumn<std::optional<double>>("merged");
        QTest::newRow("all charged") << QList<std::optional<double>>{0.25, 0.5, 1.0} << std::optional<double>(1.75);
        QTest::newRow("one without charge")
            << QList<std::optional<double>>{0.25, std::nullopt, 1.0} << std::optional<double>();
    }

    void mergesRoutingSpeedsAndCharges()
    {
        QFETCH(QList<std::optional<double>>, charges);
        QFETCH(std::optional<double>, merged);
        Fixture f;
        const QorvelCorrectionRouting unchanged{CloudCorrectionModel::veryVeryFast, CloudCorrectionModel::veryVeryFast,
                                                CloudCorrectionModel::veryVeryFast};
        const QorvelCorrectionRouting rerouted{CloudCorrectionModel::veryVeryFast, CloudCorrectionModel::fast,
                                               CloudCorrectionModel::fast};
        const QorvelCorrectionRouting laterReroute{CloudCorrectionModel::fast, CloudCorrectionModel::veryVeryFast,
                                                   CloudCorrectionModel::fast};
        const QList<std::optional<QorvelCorrectionRouting>> routings{unchanged, rerouted, laterReroute};
        const QList<QList<CloudCorrectionModel>> speeds{{CloudCorrectionModel::veryVeryFast},
                                                        {CloudCorrectionModel::fast, CloudCorrectionModel::veryVeryFast},
                                                        {CloudCorrectionModel::fast}};
        f.provider.handler = [&](const QString &chunk, int call) {
            return QorvelCorrectionResult{chunk.toUpper(), routings.at(call), speeds.at(call), charges.at(call)};
        };
        const Outcome outcome = f.run(kThreeChunks, kVeryFast);
        QVERIFY(!outcome.error);
        QCOMPARE(f.provider.models, QList<CloudCorrectionModel>(3, CloudCorrectionModel::veryVeryFast));
        QCOMPARE(outcome.result->correction, kThreeChunksCorrected);
        QCOMPARE(outcome.result->routing, std::optional(rerouted)); // first changed routing wins
        QCOMPARE(outcome.result->usedModels,
                 (QList<CloudCorrectionModel>{CloudCorrectionModel::veryVeryFast, CloudCorrectionModel::fast}));
        QCOMPARE(outcome.result->chargedCredits, merged);
    }

    void providerFailures_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("failingCall");
        QTest::addColumn<bool>("returnsNothing");
        QTest::addColumn<bool>("partial");
        QTest::addColumn<bool>("unavailable");
        QTest::newRow("single chunk throws: unchanged") << u"one chunk"_s << 0 << false << false << false;
        QTest::newRow("single chunk without result") << u"one chunk"_s << 0 << true << false << true;
        QTest::newRow("first of three throws: nothing kept") << kThreeChunks << 0 << false << false << false;
        QTest::newRow("third throws: partial") << kThreeChunks << 2 << false << true << false;
        QTest::newRow("second without result: partial") << kThreeChunks << 1 << true << true << true;
    }

    void providerFailures()
    {
        QFETCH(QString, text);
        QFETCH(int, failingCall);
        QFETCH(bool, returnsNothing);
        QFETCH(bool, partial);
        QFETCH(bool, unavailable);
        Fixture f;
        f.provider.handler = [&](const QString &chunk, int call) -> std::optional<QorvelCorrectionResult> {
            if (call == failingCall) {
                if (returnsNothing)
                    return std::nullopt;
                throw ServiceFailure();
            }
            return QorvelCorrectionResult{chunk.toUpper(), std::nullopt, {}, 0.5};
        };
        const Outcome outcome = f.run(text);
        QVERIFY(outcome.error);
        const auto *pipelineError = outcome.errorAs<CorrectionPipelineError>();
        if (partial) {
            QVERIFY(pipelineError);
            QCOMPARE(pipelineError->kind(), CorrectionPipelineError::Kind::partial);
            QCOMPARE(pipelineError->completed(), failingCall);
            QCOMPARE(pipelineError->chargedCredits(), std::optional<double>(0.5 * failingCall));
            const Outcome inner{std::nullopt, pipelineError->underlying()};
            if (unavailable)
                QCOMPARE(inner.errorAs<CorrectionPipelineError>()->kind(), CorrectionPipelineError::Kind::unavailable);
            else
                QVERIFY(inner.errorAs<ServiceFailure>());
        } else if (unavailable) {
            QVERIFY(pipelineError);
            QCOMPARE(pipelineError->kind(), CorrectionPipelineError::Kind::unavailable);
        } else {
            QVERIFY(outcome.errorAs<ServiceFailure>());
        }
    }

    // A retry of the same text sends only the chunks still missing and reports the charge of all.
    void retryAfterPartialFailureSendsOnlyTheRest()
    {
        Fixture f;
        bool failThird = true;
        f.provider.handler = [&](const QString &chunk, int) -> std::optional<QorvelCorrectionResult> {
            if (chunk.startsWith(u"eeee") && failThird)
                throw ServiceFailure();
            return QorvelCorrectionResult{chunk.toUpper(), std::nullopt, {}, 0.5};
        };
        const Outcome failed = f.run(kThreeChunks);
        QVERIFY(failed.errorAs<CorrectionPipelineError>());

        // A second failure still counts the two kept chunks, not the chunks of the text.
        f.time.advance(100);
        const Outcome again = f.run(kThreeChunks);
        QCOMPARE(again.errorAs<CorrectionPipelineError>()->completed(), 2);
        QCOMPARE(f.provider.sent.size(), 4);

        failThird = false;
        f.time.advance(100);
        const Outcome retried = f.run(kThreeChunks);
        QVERIFY(!retried.error);
        QCOMPARE(f.provider.sent.mid(4), QStringList{u"eeee ffff"_s});
        QCOMPARE(retried.result->correction, kThreeChunksCorrected);
        QCOMPARE(retried.result->chargedCredits, std::optional<double>(1.5));

        // Success ends the resume state: the next run sends everything again.
        f.run(kThreeChunks);
        QCOMPARE(f.provider.sent.size(), 8);
    }

    // Kept chunks are not reused when the retry differs or comes too late.
    void resumeStateNotReused_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("after 600 s") << u"expired"_s;
        QTest::newRow("another session") << u"scope"_s;
        QTest::newRow("signed out") << u"signedOut"_s;
        QTest::newRow("another speed") << u"configuration"_s;
        QTest::newRow("another text in between") << u"otherText"_s;
        QTest::newRow("text differing in normalisation") << u"normalisation"_s;
        QTest::newRow("discarded") << u"discard"_s;
    }

    void resumeStateNotReused()
    {
        QFETCH(QString, change);
        Fixture f;
        QString text = kThreeChunks;
        if (change == u"normalisation")
            text.replace(u"ffff"_s, u"ff\u00E9"_s);
        bool fail = true;
        f.provider.handler = [&](const QString &chunk, int) -> std::optional<QorvelCorrectionResult> {
            if (chunk.startsWith(u"eeee") && fail)
                throw ServiceFailure();
            return QorvelCorrectionResult{chunk.toUpper(), std::nullopt, {}, 0.5};
        };
        QVERIFY(f.run(text).errorAs<CorrectionPipelineError>());
        fail = false;

        CorrectionPipelineConfiguration configuration = kFast;
        if (change == u"expired")
            f.time.advance(600);
        else if (change == u"scope")
            f.scope = u"user-2:session-9"_s;
        else if (change == u"signedOut")
            f.scope.reset();
        else if (change == u"configuration")
            configuration = kVeryFast;
        else if (change == u"otherText")
            f.run(u"other"_s);
        else if (change == u"normalisation")
            text.replace(u"ff\u00E9"_s, u"ffe\u0301"_s); // canonically equivalent, other bytes
        else if (change == u"discard")
            f.pipeline.discardResumeState();

        const qsizetype before = f.provider.sent.size();
        const Outcome retried = f.run(text, configuration);
        QVERIFY(!retried.error);
        QCOMPARE(f.provider.sent.size() - before, 3);
    }

    // After a refused paste, the same text is answered from the kept result, without a request or a
    // charge, exactly once.
    void refusedPasteResultIsReused()
    {
        Fixture f;
        const Outcome first = f.run(u"teh text"_s);
        QCOMPARE(f.provider.sent.size(), 1);
        f.pipeline.retainUnappliedResult(*first.result, u"teh text"_s, kFast);

        f.time.advance(599);
        const Outcome kept = f.run(u"teh text"_s);
        QVERIFY(!kept.error);
        QCOMPARE(f.provider.sent.size(), 1);
        QCOMPARE(kept.result->correction, u"TEH TEXT"_s);
        QCOMPARE(kept.result->chargedCredits, std::optional<double>(0.0));
        QCOMPARE(kept.result->usedModels, first.result->usedModels);

        f.run(u"teh text"_s);
        QCOMPARE(f.provider.sent.size(), 2);
    }

    void keptResultNotReused_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("after 600 s of virtual time") << u"expired"_s;
        QTest::newRow("another session scope") << u"scope"_s;
        QTest::newRow("signed out at retention") << u"signedOutBefore"_s;
        QTest::newRow("signed out at retry") << u"signedOut"_s;
        QTest::newRow("another speed") << u"configuration"_s;
        QTest::newRow("another text") << u"text"_s;
        QTest::newRow("session change discards") << u"discard"_s;
        QTest::newRow("over the byte budget") << u"oversize"_s;
    }

    void keptResultNotReused()
    {
        QFETCH(QString, change);
        Fixture f;
        QString text = u"teh text"_s;
        QorvelCorrectionResult result{u"The text."_s, std::nullopt, {CloudCorrectionModel::fast}, 0.5};
        if (change == u"oversize")
            result.correction = QString(CorrectionPipeline::maximumResumeBytes, u'x');
        if (change == u"signedOutBefore")
            f.scope.reset();
        f.pipeline.retainUnappliedResult(result, text, kFast);
        if (change == u"signedOutBefore")
            f.scope = u"user-1:session-1"_s;

        CorrectionPipelineConfiguration configuration = kFast;
        if (change == u"expired")
            f.time.advance(600);
        else if (change == u"scope")
            f.scope = u"user-1:session-2"_s;
        else if (change == u"signedOut")
            f.scope.reset();
        else if (change == u"configuration")
            configuration = kVeryFast;
        else if (change == u"discard")
            f.pipeline.discardResumeState();

        if (change == u"text") {
            f.run(u"other text"_s); // takes the kept result away, unused
        }
        const Outcome outcome = f.run(text, configuration);
        QVERIFY(!outcome.error);
        QCOMPARE(outcome.result->correction, u"TEH TEXT"_s);
        QCOMPARE(f.provider.sent.last(), text);
    }

    // A run superseded while its request is in flight ends with a cancellation error, and the reply
    // is neither merged nor kept.
    void supersededRunIsCancelled_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<int>("resent"); // chunks a later retry of the text sends
        QTest::newRow("discard") << u"discard"_s << 3;
        // Back in the first session, only the chunk kept before the interrupted run is reused.
        QTest::newRow("session scope changes and returns") << u"scope"_s << 2;
        QTest::newRow("another run starts") << u"newRun"_s << 3;
        // A reply that arrives for a cancelled task was paid for and is kept for the retry.
        QTest::newRow("token cancelled") << u"token"_s << 1;
    }

    void supersededRunIsCancelled()
    {
        QFETCH(QString, event);
        QFETCH(int, resent);
        Fixture f;
        // Keep the first chunk, then start a retry that waits on its second chunk.
        f.provider.handler = [&, first = true](const QString &chunk, int) mutable -> std::optional<QorvelCorrectionResult> {
            if (!chunk.startsWith(u"aaaa") && first) {
                first = false;
                throw ServiceFailure();
            }
            return QorvelCorrectionResult{chunk.toUpper(), std::nullopt, {}, 0.5};
        };
        QVERIFY(f.run(kThreeChunks).errorAs<CorrectionPipelineError>());
        QCOMPARE(f.provider.sent.size(), 2);

        f.provider.delay = 1;
        CancelToken token;
        auto running = outcomeOf(f.pipeline.correct(kThreeChunks, kFast, token));
        test::drainEvents();
        QCOMPARE(f.provider.sent.size(), 3); // the second chunk is in flight

        std::optional<QCoro::Task<Outcome>> other;
        if (event == u"discard")
            f.pipeline.discardResumeState();
        else if (event == u"scope")
            f.scope = u"user-1:session-2"_s;
        else if (event == u"newRun")
            other.emplace(outcomeOf(f.pipeline.correct(u"another text"_s, kFast)));
        else if (event == u"token")
            token.cancel();
        // Stopping the run reaches the request in flight, so the real client can abort it.
        QCOMPARE(f.provider.tokens.last().isCancelled(), event == u"token");

        f.time.advance(1);
        const Outcome outcome = QCoro::waitFor(running);
        QVERIFY(outcome.errorAs<CancellationError>());
        if (other)
            QVERIFY(!QCoro::waitFor(*other).error);

        f.provider.delay = 0;
        f.scope = u"user-1:session-1"_s;
        const qsizetype before = f.provider.sent.size();
        const Outcome retried = f.run(kThreeChunks);
        QVERIFY(!retried.error);
        QCOMPARE(f.provider.sent.size() - before, resent);
        QCOMPARE(retried.result->correction, kThreeChunksCorrected);
    }

    void chunkingRefusalDropsBothCaches()
    {
        Fixture f;
        f.pipeline.retainUnappliedResult({u"KEPT"_s, std::nullopt, {}, 1.0}, u"kept"_s, kFast);
        const Outcome refused = f.run(u"x"_s + QString(20, QChar(0x0301)));
        QVERIFY(refused.errorAs<CorrectionChunkingError>());
        QVERIFY(f.provider.sent.isEmpty());
        f.run(u"kept"_s);
        QCOMPARE(f.provider.sent, QStringList{u"kept"_s});
    }

    // A text over the byte budget is corrected without a resume state.
    void oversizeTextKeepsNoResumeState()
    {
        test::VirtualTime time;
        FakeCloudProvider provider(time);
        CorrectionPipeline pipeline(provider, CorrectionPipeline::defaultChunkCharacters,
                                    [] { return std::optional(u"user:session"_s); }, 600, time, time);
        const QString text = QString(CorrectionPipeline::maximumResumeBytes / 2 + 10, QChar(0x00E9)); // 2 bytes each
        bool fail = true;
        provider.handler = [&](const QString &chunk, int call) -> std::optional<QorvelCorrectionResult> {
            if (call == 3 && fail)
                throw ServiceFailure();
            return QorvelCorrectionResult{chunk, std::nullopt, {}, 0.1};
        };
        const Outcome failed = QCoro::waitFor(outcomeOf(pipeline.correct(text, kFast)));
        QVERIFY(failed.errorAs<ServiceFailure>()); // not partial: nothing was kept
        fail = false;
        const qsizetype before = provider.sent.size();
        const Outcome retried = QCoro::waitFor(outcomeOf(pipeline.correct(text, kFast)));
        QVERIFY(!retried.error);
        QCOMPARE(provider.sent.size() - before, CorrectionChunker(9000).chunks(text).size());
        QCOMPARE(retried.result->correction, text);
    }

    // Replies that would take the resume state over its budget drop it.
    void replyOverBudgetDropsResumeState()
    {
        test::VirtualTime time;
        FakeCloudProvider provider(time);
        CorrectionPipeline pipeline(provider, 12, [] { return std::optional(u"user:session"_s); }, 600, time, time);
        provider.handler = [&](const QString &chunk, int call) -> std::optional<QorvelCorrectionResult> {
            if (call == 1)
                return QorvelCorrectionResult{QString(CorrectionPipeline::maximumResumeBytes, u'x'), {}, {}, 0.5};
            if (call == 2)
                throw ServiceFailure();
            return QorvelCorrectionResult{chunk.toUpper(), std::nullopt, {}, 0.5};
        };
        const Outcome failed = QCoro::waitFor(outcomeOf(pipeline.correct(kThreeChunks, kFast)));
        QVERIFY(failed.errorAs<ServiceFailure>());
        QVERIFY(!QCoro::waitFor(outcomeOf(pipeline.correct(kThreeChunks, kFast))).error);
        QCOMPARE(provider.sent.size(), 6);
    }

    // The expiry tasks wait out the retention on the injected sleeper and end with the pipeline.
    void expiryWaitsOnTheSleeper()
    {
        test::VirtualTime time;
        FakeCloudProvider provider(time);
        {
            CorrectionPipeline pipeline(provider, 12, [] { return std::optional(u"s"_s); }, 600, time, time);
            pipeline.retainUnappliedResult({u"A"_s, std::nullopt, {}, 1.0}, u"a"_s, kFast);
            QCOMPARE(time.pendingSleepers(), 1);
            QCOMPARE(time.requestedSleeps(), QList<double>{600.0});
            pipeline.retainUnappliedResult({u"B"_s, std::nullopt, {}, 1.0}, u"b"_s, kFast);
            test::drainEvents();
            QCOMPARE(time.pendingSleepers(), 1); // the first task was cancelled
        }
        test::drainEvents();
        QCOMPARE(time.pendingSleepers(), 0);
    }
};

QTEST_GUILESS_MAIN(PipelineTest)
#include "tst_pipeline.moc"
