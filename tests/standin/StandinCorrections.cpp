#include "StandinCorrections.h"

#include "StandinCrypto.h"
#include "StandinDatabase.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUuid>

namespace qorvel::standin {

namespace {

const QString ChargeReason = QStringLiteral("correction");
constexpr qint64 KeepSeconds = 3600;

HttpReply fromJsonReply(const JsonReply &reply) { return jsonReply(reply.status, reply.body); }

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
    reply.headers.append({QByteArray("Retry-After"), QByteArray::number(StandinCorrections::LongTextSeconds)});
    return reply;
}

} // namespace

StandinCorrections::StandinCorrections(StandinDatabase &database, StandinAccounts &accounts,
                                       std::function<qint64()> now)
    : m_db(database), m_accounts(accounts), m_now(std::move(now))
{
}

qint64 StandinCorrections::priceMicroCredits(const QString &cloudModel, qsizetype characters)
{
    const qint64 blocks = std::max<qint64>(1, (qint64(characters) + 999) / 1000);
    const qint64 per1000 = cloudModel == QLatin1String("very_very_fast") ? VeryVeryFastPricePer1000 : FastPricePer1000;
    return blocks * per1000;
}

HttpReply StandinCorrections::health()
{
    return jsonReply(200, {{QStringLiteral("status"), QStringLiteral("ok")}});
}

HttpReply StandinCorrections::balance(const HttpRequest &request)
{
    const auto principal = m_accounts.authenticate(request.header("Authorization"));
    if (const auto *refusal = std::get_if<JsonReply>(&principal))
        return fromJsonReply(*refusal);
    const qint64 balance = m_db.balanceMicroCredits(std::get<StandinAccounts::Principal>(principal).userId);
    return jsonReply(200, {{QStringLiteral("balanceCredits"), credits(balance)},
                      {QStringLiteral("reservedCredits"), 0},
                      {QStringLiteral("availableCredits"), credits(balance)}});
}

HttpReply StandinCorrections::correct(const HttpRequest &request)
{
    // How long the service took, and within that the token check, each stage it reached and the
    // correction itself, for the latency figures of test-backend builds. The service stands in for
    // both providers: the one a speed is routed to is named as the one that served it.
    QElapsedTimer total;
    total.start();
    m_modelMilliseconds = 0;
    m_stages.clear();
    m_servedBy.clear();
    HttpReply reply = admitAndCorrect(request);
    QByteArray timing = "total;dur=" + QByteArray::number(total.nsecsElapsed() / 1e6, 'f', 3)
                        + ", auth;dur=" + QByteArray::number(m_authMilliseconds, 'f', 3);
    if (m_modelMilliseconds > 0)
        timing += ", model;dur=" + QByteArray::number(m_modelMilliseconds, 'f', 3);
    for (const auto &[stage, milliseconds] : std::as_const(m_stages))
        timing += ", " + stage + ";dur=" + QByteArray::number(milliseconds, 'f', 3);
    reply.headers.append({QByteArray("Server-Timing"), timing});
    if (!m_servedBy.isEmpty()) {
        const bool groq = m_servedBy == QLatin1String("very_very_fast");
        reply.headers.append({QByteArray("X-Qorvel-Metrics"), groq ? QByteArray("groq-v1") : QByteArray("crusoe-v1")});
        reply.headers.append({QByteArray("X-Qorvel-Provider-Region"), QByteArray(ProviderRegion)});
    }
    return reply;
}

HttpReply StandinCorrections::admitAndCorrect(const HttpRequest &request)
{
    QElapsedTimer auth;
    auth.start();
    const auto principal = m_accounts.authenticate(request.header("Authorization"));
    m_authMilliseconds = auth.nsecsElapsed() / 1e6;
    if (const auto *refusal = std::get_if<JsonReply>(&principal))
        return fromJsonReply(*refusal);
    const QString userId = std::get<StandinAccounts::Principal>(principal).userId;

    const QJsonDocument document = QJsonDocument::fromJson(request.body);
    if (!document.isObject())
        return errorReply(400, "invalid_request");
    const QJsonObject body = document.object();
    for (auto it = body.begin(); it != body.end(); ++it) {
        if (!it.value().isString())
            return errorReply(400, "invalid_request");
    }
    auto field = [&body](const char *name) { return body.value(QLatin1String(name)).toString(); };
    const QString text = field("text");
    const QString cloudModel = field("cloudModel");
    const QString style = field("correctionStyle");
    const QString correctionId = field("correctionId").toLower();
    const QString recoveryKey = field("recoveryKey");
    const bool languageSent = body.contains(QStringLiteral("language"));
    const QString language = field("language");
    if (!body.contains(QStringLiteral("text")) || field("mode").isEmpty()
        || (cloudModel != QLatin1String("fast") && cloudModel != QLatin1String("very_very_fast"))
        || (style != QLatin1String("proofread") && style != QLatin1String("contextual"))
        || QUuid::fromString(correctionId).isNull() || !isRecoveryKey(recoveryKey))
        return errorReply(400, "invalid_request");
    if (languageSent && !StandinSpellCorrector::isSupportedLanguage(language))
        return errorReply(422, "invalid_correction_language");
    if (text.size() > MaxTextCharacters)
        return errorReply(413, "text_too_long");

    const qint64 now = m_now();
    forgetOld(now);
    const QString key = userId + QLatin1Char(':') + correctionId;
    const QString recoveryKeyHash = StandinCrypto::sha256Hex(recoveryKey.toUtf8());
    QElapsedTimer stage;
    stage.start();
    const auto found = m_kept.find(key);
    m_stages.append({QByteArray("replay"), stage.nsecsElapsed() / 1e6});
    if (auto it = found; it != m_kept.end()) {
        // A repeat: the same reply, no second charge. Another key for the same id is refused.
        if (!StandinCrypto::constantTimeEquals(it->recoveryKeyHash.toLatin1(), recoveryKeyHash.toLatin1()))
            return errorReply(409, "correction_conflict");
        if (it->ready) {
            m_servedBy = it->cloudModel;
            return it->reply;
        }
        if (now < it->readyAt)
            return tooEarly();
        return finish(userId, *it);
    }

    if (languageSent && !m_corrector.hasDictionary(language))
        return errorReply(422, "correction_language_unavailable");
    // Charged when admitted, once: the ledger refuses a second entry for the same correction id.
    const qint64 price = priceMicroCredits(cloudModel, text.size());
    stage.restart();
    const qint64 available = m_db.balanceMicroCredits(userId);
    if (!m_db.hasLedgerEntry(userId, ChargeReason, correctionId)) {
        if (available < price)
            return jsonReply(402, {{QStringLiteral("error"), QStringLiteral("insufficient_credits")},
                              {QStringLiteral("availableCredits"), credits(available)},
                              {QStringLiteral("requiredCredits"), credits(price)}});
        if (!m_db.addLedgerEntry(userId, -price, ChargeReason, correctionId, now))
            return errorReply(500, "billing_failed");
    }
    m_stages.append({QByteArray("reserve"), stage.nsecsElapsed() / 1e6});

    Kept kept;
    kept.recoveryKeyHash = recoveryKeyHash;
    kept.text = text;
    kept.language = languageSent ? language : QString();
    kept.cloudModel = cloudModel;
    kept.readyAt = text.size() >= LongTextCharacters ? now + LongTextSeconds : now;
    Kept &stored = *m_kept.insert(key, kept);
    if (now < stored.readyAt)
        return tooEarly();
    return finish(userId, stored);
}

HttpReply StandinCorrections::finish(const QString &userId, Kept &kept)
{
    const QString language = kept.language.isEmpty() ? StandinSpellCorrector::detectLanguage(kept.text) : kept.language;
    // With a detected language whose dictionary is missing, the text comes back as it was.
    QElapsedTimer model;
    model.start();
    const QString corrected = m_corrector.correct(kept.text, language).value_or(kept.text);
    m_modelMilliseconds = model.nsecsElapsed() / 1e6;
    const QString speed = speedTitle(kept.cloudModel);
    const qint64 balance = m_db.balanceMicroCredits(userId);
    const qint64 charged = priceMicroCredits(kept.cloudModel, kept.text.size());
    QElapsedTimer enqueue;
    enqueue.start();
    QJsonObject body{{QStringLiteral("correction"), corrected},
                     {QStringLiteral("routing"),
                      QJsonObject{{QStringLiteral("requestedSpeed"), speed},
                                  {QStringLiteral("usedSpeed"), speed},
                                  {QStringLiteral("billingSpeed"), speed}}},
                     {QStringLiteral("billing"),
                      QJsonObject{{QStringLiteral("chargedCredits"), credits(charged)},
                                  {QStringLiteral("balanceCredits"), credits(balance)},
                                  {QStringLiteral("reservedCredits"), 0},
                                  {QStringLiteral("availableCredits"), credits(balance)}}}};
    // The language the client asked for, and none when it asked for detection.
    if (!kept.language.isEmpty())
        body.insert(QStringLiteral("language"), kept.language);
    kept.reply = jsonReply(200, body);
    kept.ready = true;
    kept.text.clear();
    m_stages.append({QByteArray("enqueue"), enqueue.nsecsElapsed() / 1e6});
    m_servedBy = kept.cloudModel;
    return kept.reply;
}

void StandinCorrections::forgetOld(qint64 now)
{
    for (auto it = m_kept.begin(); it != m_kept.end();) {
        if (it->readyAt + KeepSeconds < now)
            it = m_kept.erase(it);
        else
            ++it;
    }
}

} // namespace qorvel::standin
