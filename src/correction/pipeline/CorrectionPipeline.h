#pragma once

#include "core/CancelToken.h"
#include "core/Clock.h"
#include "core/Sleeper.h"
#include "model/CloudCorrectionProviding.h"
#include "model/CorrectionPipelineConfiguration.h"
#include "model/QorvelCorrectionResult.h"
#include "correction/pipeline/CorrectionChunker.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <optional>

namespace qorvel {

// Turns one captured text into one corrected text: chunks it, sends the chunks one after another
// to the correction service, and joins the corrections. Two short-lived caches bound to the signed-in
// session keep the user from being charged twice: the chunks already corrected of a run that failed
// (so a retry sends only the rest), and a result whose paste was refused (so retrying the unchanged
// text sends nothing). Main thread only.
class CorrectionPipeline : public QObject {
    Q_OBJECT
public:
    // The signed-in session's scope; none when signed out or when it cannot be determined.
    using SessionScope = std::function<std::optional<QString>()>;

    static constexpr qsizetype defaultChunkCharacters = 9000;
    static constexpr double defaultRetentionSeconds = 600;
    // The most text, in UTF-8 bytes, either cache may hold (the text plus its corrections).
    static constexpr qsizetype maximumResumeBytes = 1'000'000;

    CorrectionPipeline(CloudCorrectionProviding &cloudClient, qsizetype cloudChunkCharacters,
                       SessionScope sessionScope, double retentionSeconds, UptimeClock &clock, Sleeper &sleeper,
                       QObject *parent = nullptr);
    ~CorrectionPipeline() override;

    // The corrected text, or none when the text holds nothing but whitespace. Throws
    // CorrectionChunkingError, CorrectionPipelineError, CancellationError (cancelled, superseded by
    // another run or a discard, or the session changed) or the provider's own error.
    QCoro::Task<std::optional<QorvelCorrectionResult>> correct(QString text,
                                                               CorrectionPipelineConfiguration configuration,
                                                               CancelToken token = {});

    // Keeps a result whose paste was refused, so that correcting the same text again with the same
    // configuration and session returns it without a request. False when it could not be kept (no
    // session, or too much text).
    bool retainUnappliedResult(const QorvelCorrectionResult &result, const QString &text,
                               const CorrectionPipelineConfiguration &configuration);

    // Drops both caches and stops any run in progress at its next check.
    void discardResumeState();

private:
    struct ResumeState {
        QUuid id;
        QString original;
        CorrectionPipelineConfiguration configuration;
        QString scope;
        double expiresAt = 0;
        std::map<int, QorvelCorrectionResult> results;
        qsizetype bytes = 0;
    };

    struct UnappliedResult {
        QString original;
        CorrectionPipelineConfiguration configuration;
        QString scope;
        double expiresAt = 0;
        QorvelCorrectionResult result;
    };

    enum class Cache { resume, unapplied };

    std::optional<QorvelCorrectionResult> takeUnappliedResult(const QString &text,
                                                              const CorrectionPipelineConfiguration &configuration);
    void discardUnappliedResult();
    void discardResumeOnly();
    void prepareResumeState(const QString &text, const CorrectionPipelineConfiguration &configuration,
                            const std::optional<QString> &scope, qsizetype chunkCount);
    void checkCurrent(quint64 runGeneration, const std::optional<QString> &scope, const CancelToken &token) const;
    CancelToken startExpiryTask(Cache cache);
    static QCoro::Task<void> expire(QPointer<CorrectionPipeline> pipeline, Sleeper &sleeper, double seconds,
                                    CancelToken token, Cache cache);

    CloudCorrectionProviding &m_cloudClient;
    const CorrectionChunker m_cloudChunker;
    const SessionScope m_sessionScope;
    UptimeClock &m_clock;
    Sleeper &m_sleeper;
    const double m_retentionSeconds;

    std::optional<ResumeState> m_resumeState;
    std::optional<CancelToken> m_expiryTask;
    std::optional<UnappliedResult> m_unappliedResult;
    std::optional<CancelToken> m_unappliedExpiryTask;
    quint64 m_generation = 0;
};

} // namespace qorvel
