#include "server/corrections/Corrections.h"

#include "server/support/Crypto.h"
#include "server/storage/CreditStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <chrono>

namespace qorvel::server {

namespace {

double credits(qint64 micro) { return double(micro) / 1e6; }

QString speedTitle(const QString &cloudModel)
{
    return cloudModel == QLatin1String("very_very_fast") ? QStringLiteral("Very Very Fast") : QStringLiteral("Fast");
}

bool isRecoveryKey(const QString &key)
{
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
    return form.match(key).hasMatch();
}

HttpReply tooEarly()
{
    HttpReply reply = errorReply(425, "correction_processing");
    reply.headers.append({QByteArray("Retry-After"), QByteArray::number(Corrections::LongTextSeconds)});
    return reply;
}

HttpReply insufficientCredits(qint64 availableMicro, qint64 requiredMicro)
{
    return jsonReply(402, {{QStringLiteral("error"), QStringLiteral("insufficient_credits")},
                           {QStringLiteral("availableCredits"), credits(availableMicro)},
                           {QStringLiteral("requiredCredits"), credits(requiredMicro)}});
}

HttpReply admissionUnavailable()
{
    HttpReply reply = errorReply(503, "correction_admission_unavailable");
    reply.headers.append({QByteArray("Retry-After"), QByteArray("1")});
    reply.headers.append({QByteArray("X-Qorvel-Retry-Safe"), QByteArray("1")});
    return reply;
}

// Everything that decides the reply. The recovery key, which is never stored, salts it, so a short
// text cannot be guessed from its digest.
QString requestDigest(const QJsonObject &body)
{
    const QJsonArray fields{stringMember(body, "recoveryKey"), stringMember(body, "text"), stringMember(body, "mode"),
                            stringMember(body, "cloudModel"), stringMember(body, "correctionStyle"),
                            body.contains(QStringLiteral("language")) ? QJsonValue(stringMember(body, "language"))
                                                                      : QJsonValue()};
    return Crypto::sha256Hex(QJsonDocument(fields).toJson(QJsonDocument::Compact));
}

bool sameDigest(const QString &a, const QString &b)
{
    return Crypto::constantTimeEquals(a.toLatin1(), b.toLatin1());
}

double millisecondsSince(const QElapsedTimer &timer) { return double(timer.nsecsElapsed()) / 1e6; }

} // namespace

Corrections::Corrections(CreditStore &credits, Sessions &sessions,
                                       std::function<qint64()> now, Options options, QObject *parent)
    : QObject(parent), m_credits(credits), m_sessions(sessions), m_now(std::move(now)), m_options(std::move(options)),
      m_suggestions(std::make_shared<SuggestionCache>()),
      m_pool(m_options.workers > 0 ? m_options.workers : std::clamp(QThread::idealThreadCount(), 2, MaxWorkers), MaxQueued,
             [directory = m_options.dictionaryDirectory, cache = m_suggestions] {
                 return std::make_unique<SpellCorrector>(directory, cache);
             })
{
}

Corrections::~Corrections()
{
    // Running corrections stop early; their answers, queued for this object, go with it.
    m_pool.stop();
}

qint64 Corrections::priceMicroCredits(const QString &cloudModel, qsizetype characters)
{
    const qint64 blocks = std::max<qint64>(1, (qint64(characters) + 999) / 1000);
    const qint64 per1000 = cloudModel == QLatin1String("very_very_fast") ? VeryVeryFastPricePer1000 : FastPricePer1000;
    return blocks * per1000;
}

JsonReply Corrections::health()
{
    return {200, QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")}}};
}

JsonReply Corrections::balance(const QByteArray &authorization)
{
    const auto user = m_sessions.signedInUser(authorization);
    if (const auto *refusal = std::get_if<JsonReply>(&user))
        return *refusal;
    const qint64 balance = m_credits.balanceMicroCredits(std::get<QString>(user));
    return {200, QJsonObject{{QStringLiteral("balanceCredits"), credits(balance)},
                             {QStringLiteral("reservedCredits"), 0},
                             {QStringLiteral("availableCredits"), credits(balance)}}};
}

bool Corrections::isDictionaryInstalled(const QString &language)
{
    auto it = m_installedDictionaries.find(language);
    if (it == m_installedDictionaries.end())
        it = m_installedDictionaries.insert(
            language, SpellCorrector::isDictionaryInstalled(m_options.dictionaryDirectory, language));
    return *it;
}

void Corrections::correct(const QByteArray &authorization, const QByteArray &requestBody, const Answer &answer)
{
    // How long the service took, and within that the token check and each stage the request reached,
    // for the latency figures of test-backend builds.
    const auto timing = std::make_shared<Timing>();
    timing->total.start();
    QElapsedTimer stage;
    stage.start();
    const auto user = m_sessions.signedInUser(authorization);
    timing->authMilliseconds = millisecondsSince(stage);
    if (const auto *refusal = std::get_if<JsonReply>(&user))
        return respond(answer, *timing, httpReply(*refusal));
    const QString userId = std::get<QString>(user);

    const QJsonDocument document = QJsonDocument::fromJson(requestBody);
    if (!document.isObject())
        return respond(answer, *timing, errorReply(400, "invalid_request"));
    const QJsonObject body = document.object();
    for (auto it = body.begin(); it != body.end(); ++it) {
        if (!it.value().isString())
            return respond(answer, *timing, errorReply(400, "invalid_request"));
    }
    const QString text = stringMember(body, "text");
    const QString cloudModel = stringMember(body, "cloudModel");
    const QString style = stringMember(body, "correctionStyle");
    const QString correctionId = stringMember(body, "correctionId").toLower();
    const QString recoveryKey = stringMember(body, "recoveryKey");
    const bool languageSent = body.contains(QStringLiteral("language"));
    const QString language = stringMember(body, "language");
    if (!body.contains(QStringLiteral("text")) || stringMember(body, "mode").isEmpty()
        || (cloudModel != QLatin1String("fast") && cloudModel != QLatin1String("very_very_fast"))
        || (style != QLatin1String("proofread") && style != QLatin1String("contextual"))
        || QUuid::fromString(correctionId).isNull() || !isRecoveryKey(recoveryKey))
        return respond(answer, *timing, errorReply(400, "invalid_request"));
    if (languageSent && !SpellCorrector::isSupportedLanguage(language))
        return respond(answer, *timing, errorReply(422, "invalid_correction_language"));
    if (text.size() > MaxTextCharacters)
        return respond(answer, *timing, errorReply(413, "text_too_long"));

    const qint64 now = m_now();
    const QString key = userId + QLatin1Char(':') + correctionId;
    const CreditStore::CorrectionCharge charge{Crypto::sha256Hex(recoveryKey.toUtf8()), requestDigest(body),
                                                   priceMicroCredits(cloudModel, text.size())};
    const auto conflicts = [&charge](const CreditStore::CorrectionCharge &earlier) {
        return !sameDigest(earlier.recoveryKeyHash, charge.recoveryKeyHash)
               || !sameDigest(earlier.requestDigest, charge.requestDigest);
    };
    stage.restart();
    const auto paid = m_credits.correctionCharge(userId, correctionId);
    timing->stages.append({QByteArray("replay"), millisecondsSince(stage)});
    std::shared_ptr<Job> job = m_jobs.value(key);
    if (paid || job) {
        // A repeat: the same reply, no second charge. Another key or another request for the id is refused.
        if (conflicts(paid ? *paid : job->charge))
            return respond(answer, *timing, errorReply(409, "correction_conflict"));
        if (!job)
            job = startJob(key, userId, body, *paid, true, now);
        if (!job)
            return respond(answer, *timing, admissionUnavailable());
        return attach(job, answer, timing);
    }

    if (languageSent && !isDictionaryInstalled(language))
        return respond(answer, *timing, errorReply(422, "correction_language_unavailable"));
    if (!m_pool.hasRoom())
        return respond(answer, *timing, admissionUnavailable());
    // Admitted when the balance covers it; charged only once its reply reaches the client.
    stage.restart();
    const qint64 available = m_credits.balanceMicroCredits(userId) - m_replyingMicroCredits.value(userId);
    if (available < charge.microCredits)
        return respond(answer, *timing, insufficientCredits(available, charge.microCredits));
    timing->stages.append({QByteArray("reserve"), millisecondsSince(stage)});
    job = startJob(key, userId, body, charge, false, text.size() >= LongTextCharacters ? now + LongTextSeconds : now);
    if (!job)
        return respond(answer, *timing, admissionUnavailable());
    attach(job, answer, timing);
}

void Corrections::holdReplies(bool held)
{
    m_holdReplies = held;
    while (!m_holdReplies && !m_heldReplies.isEmpty())
        m_heldReplies.takeFirst()();
}

std::shared_ptr<Corrections::Job> Corrections::startJob(const QString &key, const QString &userId,
                                                        const QJsonObject &body,
                                                        const CreditStore::CorrectionCharge &charge, bool paid,
                                                        qint64 readyAt)
{
    auto job = std::make_shared<Job>();
    job->key = key;
    job->userId = userId;
    job->correctionId = stringMember(body, "correctionId").toLower();
    job->cloudModel = stringMember(body, "cloudModel");
    job->language = body.contains(QStringLiteral("language")) ? stringMember(body, "language") : QString();
    job->charge = charge;
    job->paid = paid;
    job->readyAt = readyAt;
    QElapsedTimer queued;
    queued.start();
    const bool submitted = m_pool.submit([this, key, text = stringMember(body, "text"), language = job->language,
                                          queued](SpellCorrector &corrector) {
        const double queuedMilliseconds = millisecondsSince(queued);
        QElapsedTimer model;
        model.start();
        SpellCorrector::Limits limits;
        limits.suggestUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(SuggestionMilliseconds);
        limits.cancelled = &m_pool.stopping();
        const QString used = language.isEmpty() ? SpellCorrector::detectLanguage(text) : language;
        // With a detected language whose dictionary is missing, the text comes back as it was.
        const QString corrected = corrector.correct(text, used, limits).value_or(text);
        const double modelMilliseconds = millisecondsSince(model);
        QMetaObject::invokeMethod(
            this, [this, key, corrected, queuedMilliseconds, modelMilliseconds] {
                const auto ready = [this, key, corrected, queuedMilliseconds, modelMilliseconds] {
                    finish(key, corrected, queuedMilliseconds, modelMilliseconds);
                };
                if (m_holdReplies)
                    return m_heldReplies.append(ready);
                ready();
            },
            Qt::QueuedConnection);
    });
    if (!submitted)
        return nullptr;
    m_jobs.insert(key, job);
    return job;
}

void Corrections::finish(const QString &key, const QString &corrected, double queuedMilliseconds,
                                double modelMilliseconds)
{
    const std::shared_ptr<Job> job = m_jobs.value(key);
    if (!job || job->done)
        return;
    job->corrected = corrected;
    job->done = true;
    job->queuedMilliseconds = queuedMilliseconds;
    job->modelMilliseconds = modelMilliseconds;
    const QList<Waiter> waiters = std::exchange(job->waiters, {});
    for (const Waiter &waiter : waiters) {
        delete waiter.hold;
        deliver(job, waiter.answer, *waiter.timing, true);
    }

    // Kept for repeats, paid or not: a client that comes back for it gets it without the work.
    m_finished.push_back(key);
    m_keptBytes += job->corrected.size() * qsizetype(sizeof(QChar));
    while (!m_finished.empty() && (int(m_finished.size()) > KeptReplies || m_keptBytes > KeptReplyBytes)) {
        if (const std::shared_ptr<Job> old = m_jobs.take(m_finished.front()))
            m_keptBytes -= old->corrected.size() * qsizetype(sizeof(QChar));
        m_finished.pop_front();
    }
}

HttpReply Corrections::correctionReply(const Job &job, qint64 balanceMicroCredits) const
{
    const QString speed = speedTitle(job.cloudModel);
    QJsonObject body{{QStringLiteral("correction"), job.corrected},
                     {QStringLiteral("routing"),
                      QJsonObject{{QStringLiteral("requestedSpeed"), speed},
                                  {QStringLiteral("usedSpeed"), speed},
                                  {QStringLiteral("billingSpeed"), speed}}},
                     {QStringLiteral("billing"),
                      QJsonObject{{QStringLiteral("chargedCredits"), credits(job.charge.microCredits)},
                                  {QStringLiteral("balanceCredits"), credits(balanceMicroCredits)},
                                  {QStringLiteral("reservedCredits"), 0},
                                  {QStringLiteral("availableCredits"), credits(balanceMicroCredits)}}}};
    // The language the client asked for, and none when it asked for detection.
    if (!job.language.isEmpty())
        body.insert(QStringLiteral("language"), job.language);
    return jsonReply(200, body);
}

void Corrections::deliver(const std::shared_ptr<Job> &job, const Answer &answer, const Timing &timing, bool waited)
{
    if (job->paid) {
        if (job->reply.body.isEmpty())
            job->reply = correctionReply(*job, m_credits.balanceMicroCredits(job->userId));
        return respond(answer, timing, job->reply, job.get(), waited);
    }
    if (!job->reserved) {
        // The reply states the balance after its charge, which the balance must still cover.
        const qint64 balance = m_credits.balanceMicroCredits(job->userId);
        qint64 &replying = m_replyingMicroCredits[job->userId];
        if (balance - replying < job->charge.microCredits) {
            const qint64 available = balance - replying;
            if (replying == 0)
                m_replyingMicroCredits.remove(job->userId);
            return respond(answer, timing, insufficientCredits(available, job->charge.microCredits));
        }
        replying += job->charge.microCredits;
        job->reserved = true;
        job->reply = correctionReply(*job, balance - job->charge.microCredits);
    }
    ++job->replying;
    HttpReply reply = job->reply;
    reply.delivered = [this, job](bool delivered) { settle(job, delivered); };
    respond(answer, timing, reply, job.get(), waited);
}

void Corrections::settle(const std::shared_ptr<Job> &job, bool delivered)
{
    --job->replying;
    if (delivered && !job->paid) {
        // An id charged already (by another attempt, or an earlier run) is not taken twice; should the
        // charge fail, the correction the client has goes free.
        m_credits.chargeCorrection(job->userId, job->correctionId, job->charge, m_now());
        job->paid = true;
    }
    if (job->paid || job->replying == 0)
        release(*job);
}

void Corrections::release(Job &job)
{
    if (!job.reserved)
        return;
    job.reserved = false;
    const auto it = m_replyingMicroCredits.find(job.userId);
    if (it != m_replyingMicroCredits.end() && (*it -= job.charge.microCredits) <= 0)
        m_replyingMicroCredits.erase(it);
}

void Corrections::attach(const std::shared_ptr<Job> &job, const Answer &answer,
                                const std::shared_ptr<Timing> &timing)
{
    if (m_now() < job->readyAt)
        return respond(answer, *timing, tooEarly());
    if (job->done)
        return deliver(job, answer, *timing, false);
    // Still running: wait for it a while, then tell the client to poll.
    auto *hold = new QTimer(this);
    hold->setSingleShot(true);
    connect(hold, &QTimer::timeout, this, [this, weak = std::weak_ptr<Job>(job), hold] { holdExpired(weak, hold); });
    job->waiters.append({answer, timing, hold});
    hold->start(HoldMilliseconds);
}

void Corrections::holdExpired(const std::weak_ptr<Job> &weak, QTimer *hold)
{
    const std::shared_ptr<Job> job = weak.lock();
    if (!job)
        return;
    for (qsizetype i = 0; i < job->waiters.size(); ++i) {
        if (job->waiters.at(i).hold == hold) {
            const Waiter waiter = job->waiters.takeAt(i);
            hold->deleteLater();
            respond(waiter.answer, *waiter.timing, tooEarly());
            return;
        }
    }
}

void Corrections::respond(const Answer &answer, const Timing &timing, HttpReply reply,
                                 const Job *served, bool waited)
{
    // The service stands in for both providers: the one a speed is routed to is named as the one that
    // served it.
    QByteArray header = "total;dur=" + QByteArray::number(millisecondsSince(timing.total), 'f', 3)
                        + ", auth;dur=" + QByteArray::number(timing.authMilliseconds, 'f', 3);
    if (served && waited)
        header += ", model;dur=" + QByteArray::number(served->modelMilliseconds, 'f', 3);
    for (const auto &[name, milliseconds] : timing.stages)
        header += ", " + name + ";dur=" + QByteArray::number(milliseconds, 'f', 3);
    if (served && waited)
        header += ", enqueue;dur=" + QByteArray::number(served->queuedMilliseconds, 'f', 3);
    reply.headers.append({QByteArray("Server-Timing"), header});
    if (served) {
        const bool groq = served->cloudModel == QLatin1String("very_very_fast");
        reply.headers.append({QByteArray("X-Qorvel-Metrics"), groq ? QByteArray("groq-v1") : QByteArray("crusoe-v1")});
        reply.headers.append({QByteArray("X-Qorvel-Provider-Region"), QByteArray(ProviderRegion)});
    }
    answer(reply);
}

} // namespace qorvel::server
