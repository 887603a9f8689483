#include "core/CancelToken.h"
#include "model/CorrectionChunkingError.h"
#include "model/CorrectionFailureClassification.h"
#include "model/CorrectionPipelineError.h"
#include "model/DecodingError.h"
#include "model/EncodingError.h"
#include "model/NetworkError.h"
#include "model/QorvelCloudError.h"

#include <QTest>

using namespace qorvel;
using Failure = UserFacingErrorCatalog::CorrectionFailure;

namespace {

QString sentence(const Failure &failure)
{
    return UserFacingErrorCatalog::correction(failure);
}

std::exception_ptr errorOf(auto error)
{
    return std::make_exception_ptr(error);
}

} // namespace

Q_DECLARE_METATYPE(std::exception_ptr)

class CorrectionFailureTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void errorGuidance_data()
    {
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<QString>("expected");
        const QString tail = " are kept temporarily. Retry the unchanged text now to reuse them without another charge.";
        const auto timeout = errorOf(NetworkError(URLErrorCode::timedOut));
        QTest::newRow("partial, 0.25 credits")
            << errorOf(CorrectionPipelineError::partial(timeout, 3, 0.25))
            << sentence(Failure::network(URLErrorCode::timedOut)) + " 3 completed sections (0.250000 credits)" + tail;
        QTest::newRow("partial around busy, no credits")
            << errorOf(CorrectionPipelineError::partial(errorOf(QorvelCloudError::temporarilyBusy(5)), 1, std::nullopt))
            << sentence(Failure::capacityBusy(5)) + " 1 completed sections" + tail;
        QTest::newRow("unavailable") << errorOf(CorrectionPipelineError::unavailable()) << sentence(Failure::unavailableResult());
        QTest::newRow("chunking") << errorOf(CorrectionChunkingError())
                                  << "This text contains an unusually long combined character. Shorten that part and try again.";
        QTest::newRow("busy") << errorOf(QorvelCloudError::temporarilyBusy()) << sentence(Failure::capacityBusy());
        QTest::newRow("http 401") << errorOf(QorvelCloudError::httpError(401)) << sentence(Failure::http(401));
        QTest::newRow("auth") << errorOf(QorvelCloudError::authenticationRequired()) << sentence(Failure::authenticationRequired());
        QTest::newRow("credits") << errorOf(QorvelCloudError::insufficientCredits()) << sentence(Failure::insufficientCredits());
        QTest::newRow("admission") << errorOf(QorvelCloudError::admissionUnavailable()) << sentence(Failure::admissionUnavailable());
        QTest::newRow("random") << errorOf(QorvelCloudError::secureRandomUnavailable()) << sentence(Failure::secureRecoveryUnavailable());
        QTest::newRow("language") << errorOf(QorvelCloudError::languageUnavailable()) << sentence(Failure::languageUnavailable());
        QTest::newRow("network") << errorOf(NetworkError(URLErrorCode::cannotFindHost)) << sentence(Failure::network(URLErrorCode::cannotFindHost));
        // The local service refused: its own sentence, also when a partial run wraps it.
        const auto refusedHere = errorOf(NetworkError(URLErrorCode::cannotConnectToHost, NetworkEndpoint::thisComputer));
        const QString notRunning = sentence(Failure::network(URLErrorCode::cannotConnectToHost, NetworkEndpoint::thisComputer));
        QTest::newRow("local service refused") << refusedHere << notRunning;
        QTest::newRow("partial, local service refused")
            << errorOf(CorrectionPipelineError::partial(refusedHere, 1, std::nullopt)) << notRunning + " 1 completed sections" + tail;
        QTest::newRow("encoding") << errorOf(EncodingError()) << sentence(Failure::requestEncoding());
        QTest::newRow("decoding") << errorOf(DecodingError()) << sentence(Failure::invalidResponse());
        QTest::newRow("other") << errorOf(std::runtime_error("boom")) << sentence(Failure::unexpected());
    }

    void errorGuidance()
    {
        QFETCH(std::exception_ptr, error);
        QFETCH(QString, expected);
        QCOMPARE(classifyCorrectionFailure(error).sentence(), expected);
    }

    void failureCauses_data()
    {
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<std::optional<qint64>>("status");
        using Code = URLErrorCode;
        const std::optional<qint64> none;
        QTest::newRow("partial timeout")
            << errorOf(CorrectionPipelineError::partial(errorOf(NetworkError(Code::timedOut)), 2, std::nullopt))
            << "partial_network_timeout" << none;
        QTest::newRow("partial http 502")
            << errorOf(CorrectionPipelineError::partial(errorOf(QorvelCloudError::httpError(502)), 2, 0.1))
            << "partial_http_error" << std::optional<qint64>(502);
        QTest::newRow("unavailable") << errorOf(CorrectionPipelineError::unavailable()) << "result_unavailable" << none;
        QTest::newRow("busy") << errorOf(QorvelCloudError::temporarilyBusy(3)) << "capacity_busy" << none;
        QTest::newRow("http") << errorOf(QorvelCloudError::httpError(503)) << "http_error" << std::optional<qint64>(503);
        QTest::newRow("language") << errorOf(QorvelCloudError::languageUnavailable()) << "language_unavailable" << none;
        QTest::newRow("offline") << errorOf(NetworkError(Code::networkConnectionLost)) << "network_offline" << none;
        QTest::newRow("dns") << errorOf(NetworkError(Code::dnsLookupFailed)) << "network_dns" << none;
        QTest::newRow("unreachable") << errorOf(NetworkError(Code::cannotConnectToHost)) << "network_unreachable" << none;
        QTest::newRow("unreachable here")
            << errorOf(NetworkError(Code::cannotConnectToHost, NetworkEndpoint::thisComputer)) << "network_unreachable" << none;
        QTest::newRow("tls") << errorOf(NetworkError(Code::serverCertificateHasUnknownRoot)) << "network_tls" << none;
        QTest::newRow("url cancelled") << errorOf(NetworkError(Code::cancelled)) << "network_cancelled" << none;
        QTest::newRow("url other") << errorOf(NetworkError(Code::badServerResponse)) << "network_other" << none;
        QTest::newRow("chunking") << errorOf(CorrectionChunkingError()) << "chunking_refused" << none;
        QTest::newRow("encoding") << errorOf(EncodingError()) << "request_encoding" << none;
        QTest::newRow("decoding") << errorOf(DecodingError()) << "invalid_response" << none;
        QTest::newRow("task cancelled") << errorOf(CancellationError()) << "cancelled" << none;
        QTest::newRow("other") << errorOf(std::logic_error("x")) << "unexpected" << none;
    }

    void failureCauses()
    {
        QFETCH(std::exception_ptr, error);
        const CorrectionFailureCause cause = failureCause(error);
        QFETCH(QString, reason);
        QFETCH(std::optional<qint64>, status);
        QCOMPARE(cause.reason, reason);
        QCOMPARE(cause.httpStatus, status);

        const QorvelDiagnosticDetails details = failureDetails(error, 12.5, 2);
        QCOMPARE(details.reason, std::optional<QString>(cause.reason));
        QCOMPARE(details.correctionMS, std::optional<qint64>(13));
        QCOMPARE(details.retries, std::optional<qint64>(2));
        QVERIFY(!details.targetApp && !details.trigger);
    }

    void httpFailureDetails()
    {
        const QorvelDiagnosticDetails details = failureDetails(std::optional<qint64>(429), std::nullopt, std::nullopt);
        QCOMPARE(details.reason, std::optional<QString>("http_error"));
        QCOMPARE(details.httpStatus, std::optional<qint64>(429));
        QVERIFY(!details.correctionMS && !details.retries);
    }

    void onlyACancellationIsQuiet()
    {
        const CorrectionFailureClassification stopped = classifyCorrectionFailure(errorOf(CancellationError()));
        QVERIFY(stopped.cancelled);
        // A run stopped after it kept sections is a failure to report, like any other.
        const auto partial = CorrectionPipelineError::partial(errorOf(NetworkError(URLErrorCode::timedOut)), 1, 0.5);
        QVERIFY(!classifyCorrectionFailure(errorOf(partial)).cancelled);
        QVERIFY(!classifyCorrectionFailure(errorOf(DecodingError())).cancelled);
        QVERIFY(!classifyCorrectionFailure(std::exception_ptr()).cancelled);
        QCOMPARE(classifyCorrectionFailure(errorOf(std::runtime_error("boom"))).description, QStringLiteral("boom"));
    }

    void outcomes()
    {
        // A failed paste-back and a failed capture give their own reason and their own case.
        const auto changed = classifyCorrectionFailure(TextCorrectionApplicationResult::applicationChanged);
        QCOMPARE(changed.cause.reason, QStringLiteral("application_changed"));
        QCOMPARE(changed.catalogueCase, Failure::applicationChanged());
        QCOMPARE(classifyCorrectionFailure(TextCorrectionApplicationResult::selectedTextChanged).cause.reason,
                 QStringLiteral("verification_text_differs"));
        const TextCorrectionCaptureResult::Failure capture{TextCorrectionCaptureFailure::secureTextField,
                                                           {TextCaptureFailureReason::secureField, {}, {}}};
        const auto secure = classifyCorrectionFailure(capture);
        QCOMPARE(secure.cause.reason, QStringLiteral("secure_field"));
        QCOMPARE(secure.catalogueCase, Failure::secureTextField());
        const auto unavailable = unavailableResultFailure();
        QCOMPARE(unavailable.cause.reason, QStringLiteral("result_unavailable"));
        QCOMPARE(unavailable.sentence(), sentence(Failure::unavailableResult()));
    }
};

QTEST_GUILESS_MAIN(CorrectionFailureTest)
#include "tst_correction_failure.moc"
