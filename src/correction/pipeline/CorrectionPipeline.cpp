#include "correction/pipeline/CorrectionPipeline.h"

#include "model/CorrectionPipelineError.h"
#include "correction/pipeline/CorrectionChunkAccumulator.h"

namespace qorvel {

namespace {

// UTF-8 length without encoding the text (a lone surrogate would be written as U+FFFD).
qsizetype utf8Length(const QString &text)
{
    qsizetype bytes = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = text.at(i).unicode();
        if (unit < 0x80) {
            bytes += 1;
        } else if (unit < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            bytes += 4;
            ++i;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}

bool isBlank(const QString &chunk)
{
    for (QChar unit : chunk)
        if (!unit.isSpace())
            return false;
    return true;
}

} // namespace

CorrectionPipeline::CorrectionPipeline(CloudCorrectionProviding &cloudClient, qsizetype cloudChunkCharacters,
                                       SessionScope sessionScope, double retentionSeconds, UptimeClock &clock,
                                       Sleeper &sleeper, QObject *parent)
    : QObject(parent)
    , m_cloudClient(cloudClient)
    , m_cloudChunker(cloudChunkCharacters)
    , m_sessionScope(std::move(sessionScope))
    , m_clock(clock)
    , m_sleeper(sleeper)
    , m_retentionSeconds(retentionSeconds)
{
}

CorrectionPipeline::~CorrectionPipeline()
{
    if (m_expiryTask)
        m_expiryTask->cancel();
    if (m_unappliedExpiryTask)
        m_unappliedExpiryTask->cancel();
}

QCoro::Task<std::optional<QorvelCorrectionResult>>
CorrectionPipeline::correct(QString text, CorrectionPipelineConfiguration configuration, CancelToken token)
{
    QPointer<CorrectionPipeline> self(this);

    if (auto kept = takeUnappliedResult(text, configuration))
        co_return kept;

    QStringList chunks;
    try {
        chunks = m_cloudChunker.chunks(text);
    } catch (const CorrectionChunkingError &) {
        discardResumeState();
        throw;
    }

    const std::optional<QString> scope = m_sessionScope ? m_sessionScope() : std::nullopt;
    prepareResumeState(text, configuration, scope, chunks.size());
    const quint64 runGeneration = ++m_generation;
    const std::optional<QUuid> resumeId = m_resumeState ? std::optional(m_resumeState->id) : std::nullopt;

    CorrectionChunkAccumulator accumulator;
    std::optional<QorvelCorrectionRouting> routing;
    QList<CloudCorrectionModel> usedModels;
    std::optional<double> chargedCredits = 0.0;

    try {
        for (int index = 0; index < chunks.size(); ++index) {
            const QString &chunk = chunks.at(index);
            checkCurrent(runGeneration, scope, token);

            // Blank chunks are never sent and never kept.
            if (isBlank(chunk)) {
                accumulator.appendUnchanged(chunk);
                continue;
            }

            QorvelCorrectionResult result;
            const bool stored = m_resumeState && m_resumeState->results.count(index) != 0;
            if (stored) {
                result = m_resumeState->results.at(index);
                checkCurrent(runGeneration, scope, token);
            } else {
                std::optional<QorvelCorrectionResult> reply
                    = co_await m_cloudClient.correctText(chunk, configuration, token);
                if (!self)
                    throw CancellationError();
                if (!reply)
                    throw CorrectionPipelineError::unavailable();
                const std::optional<QString> currentScope = m_sessionScope ? m_sessionScope() : std::nullopt;
                if (m_generation != runGeneration || currentScope != scope)
                    throw CancellationError(); // superseded: the reply is neither kept nor merged
                if (resumeId && m_resumeState && m_resumeState->id == *resumeId) {
                    const qsizetype n = utf8Length(reply->correction);
                    if (m_resumeState->bytes + n > maximumResumeBytes) {
                        discardResumeOnly();
                    } else {
                        m_resumeState->results[index] = *reply;
                        m_resumeState->bytes += n;
                    }
                }
                checkCurrent(runGeneration, scope, token);
                result = std::move(*reply);
            }

            accumulator.appendCorrection(result.correction, chunk);
            // The first rerouted chunk names the routing; a routing that did not change is never taken.
            if (!routing && result.routing && result.routing->changed())
                routing = result.routing;
            for (const CloudCorrectionModel &model : std::as_const(result.usedModels))
                if (!usedModels.contains(model))
                    usedModels.append(model);
            // One chunk without a reported charge makes the whole charge unknown.
            if (chargedCredits)
                chargedCredits = result.chargedCredits ? std::optional(*chargedCredits + *result.chargedCredits)
                                                       : std::nullopt;
        }
    } catch (const CancellationError &) {
        throw;
    } catch (...) {
        if (!self)
            throw CancellationError();
        if (m_resumeState && resumeId && m_resumeState->id == *resumeId && !m_resumeState->results.empty()
            && m_resumeState->expiresAt > m_clock.now()) {
            std::optional<double> kept = 0.0;
            for (const auto &[storedIndex, storedResult] : m_resumeState->results) {
                Q_UNUSED(storedIndex);
                if (!kept || !storedResult.chargedCredits)
                    kept = std::nullopt;
                else
                    *kept += *storedResult.chargedCredits;
            }
            throw CorrectionPipelineError::partial(std::current_exception(), int(m_resumeState->results.size()), kept);
        }
        throw;
    }

    std::optional<QString> finalized = accumulator.finalizedCorrection();
    if (!finalized)
        co_return std::nullopt; // every chunk was blank; the caches stay as they are
    discardResumeState();
    co_return QorvelCorrectionResult{*finalized, routing, usedModels, chargedCredits};
}

bool CorrectionPipeline::retainUnappliedResult(const QorvelCorrectionResult &result, const QString &text,
                                               const CorrectionPipelineConfiguration &configuration)
{
    discardUnappliedResult();
    const std::optional<QString> scope = m_sessionScope ? m_sessionScope() : std::nullopt;
    if (!scope)
        return false;
    if (utf8Length(text) + utf8Length(result.correction) > maximumResumeBytes)
        return false;
    m_unappliedResult = UnappliedResult{text, configuration, *scope, m_clock.now() + m_retentionSeconds, result};
    m_unappliedExpiryTask = startExpiryTask(Cache::unapplied);
    return true;
}

void CorrectionPipeline::discardResumeState()
{
    ++m_generation;
    discardResumeOnly();
    discardUnappliedResult();
}

std::optional<QorvelCorrectionResult>
CorrectionPipeline::takeUnappliedResult(const QString &text, const CorrectionPipelineConfiguration &configuration)
{
    if (!m_unappliedResult)
        return std::nullopt;
    // A kept result is offered to exactly one later run, whatever that run asks for.
    const UnappliedResult kept = std::move(*m_unappliedResult);
    discardUnappliedResult();

    const std::optional<QString> scope = m_sessionScope ? m_sessionScope() : std::nullopt;
    if (!(m_clock.now() < kept.expiresAt) || !scope || *scope != kept.scope || !(configuration == kept.configuration)
        || text != kept.original)
        return std::nullopt;
    // Nothing new is charged for a result that was already paid for.
    return QorvelCorrectionResult{kept.result.correction, kept.result.routing, kept.result.usedModels, 0.0};
}

void CorrectionPipeline::discardUnappliedResult()
{
    m_unappliedResult.reset();
    if (m_unappliedExpiryTask) {
        m_unappliedExpiryTask->cancel();
        m_unappliedExpiryTask.reset();
    }
}

void CorrectionPipeline::discardResumeOnly()
{
    m_resumeState.reset();
    if (m_expiryTask) {
        m_expiryTask->cancel();
        m_expiryTask.reset();
    }
}

void CorrectionPipeline::prepareResumeState(const QString &text, const CorrectionPipelineConfiguration &configuration,
                                            const std::optional<QString> &scope, qsizetype chunkCount)
{
    if (m_resumeState && m_resumeState->expiresAt > m_clock.now() && scope && *scope == m_resumeState->scope
        && configuration == m_resumeState->configuration && text == m_resumeState->original)
        return;

    discardResumeState();

    const qsizetype bytes = utf8Length(text);
    if (chunkCount <= 1 || !scope || bytes > maximumResumeBytes)
        return;
    m_resumeState = ResumeState{QUuid::createUuid(), text, configuration, *scope,
                                m_clock.now() + m_retentionSeconds, {}, bytes};
    m_expiryTask = startExpiryTask(Cache::resume);
}

void CorrectionPipeline::checkCurrent(quint64 runGeneration, const std::optional<QString> &scope,
                                      const CancelToken &token) const
{
    token.throwIfCancelled();
    if (m_generation != runGeneration)
        throw CancellationError();
    const std::optional<QString> currentScope = m_sessionScope ? m_sessionScope() : std::nullopt;
    if (currentScope != scope)
        throw CancellationError();
}

CancelToken CorrectionPipeline::startExpiryTask(Cache cache)
{
    CancelToken token;
    expire(QPointer<CorrectionPipeline>(this), m_sleeper, m_retentionSeconds, token, cache);
    return token;
}

QCoro::Task<void> CorrectionPipeline::expire(QPointer<CorrectionPipeline> pipeline, Sleeper &sleeper,
                                             double seconds, CancelToken token, Cache cache)
{
    const bool ranOut = co_await sleeper.sleepUnlessCancelled(seconds, token);
    if (!ranOut)
        co_return; // the cache was dropped or replaced already
    if (!pipeline)
        co_return;
    // Only the cache goes; the generation and the task fields stay as they are.
    if (cache == Cache::resume)
        pipeline->m_resumeState.reset();
    else
        pipeline->m_unappliedResult.reset();
}

} // namespace qorvel
