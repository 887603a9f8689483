#pragma once

#include "server/accounts/Sessions.h"
#include "server/http/HttpMessage.h"
#include "server/corrections/SpellCorrector.h"
#include "server/storage/CreditStore.h"
#include "server/support/WorkerPool.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>
#include <list>
#include <memory>

class QTimer;

namespace qorvel::server {

// The correction endpoint: corrections, the account balance and the health probe.
//
// A correction is charged once its reply has reached the client: a client that has gone before (it
// gave up waiting, or closed the connection) pays nothing, and the same id asked for again is charged
// when that reply reaches it. An id is charged once, ever: its charge is stored with digests of its
// recovery key and of its request, so a repeat with both the same gets the same reply for nothing
// (worked out again when the reply is no longer kept, after a restart say), and another key or text
// for a paid id is refused. Attempts of one correction that arrive while it runs share it.
//
// The spelling work runs on a pool of worker threads, a Hunspell each; this object admits, charges
// and answers on the service's thread, so a long correction never holds up another request.
class Corrections : public QObject {
    Q_OBJECT
public:
    struct Options {
        int workers = 0; // 0: one per processor core, from 2 to MaxWorkers
        QString dictionaryDirectory = QStringLiteral("/usr/share/hunspell");
    };

    Corrections(CreditStore &credits, Sessions &sessions, std::function<qint64()> now,
                       Options options, QObject *parent = nullptr);
    ~Corrections() override;

    // POST: the request's "Authorization" header and body; answered at once, or once the correction is
    // ready or its wait is up.
    void correct(const QByteArray &authorization, const QByteArray &body, const Answer &answer);
    // GET: the account's balance, and with ?action=health the service's health.
    JsonReply balance(const QByteArray &authorization);
    static JsonReply health();

    // For tests: while held, corrections that are ready wait, unanswered, until released, so that a
    // test can act between a request's arrival and its reply.
    void holdReplies(bool held);

    // Price in millionths of a credit per started 1000 characters.
    static qint64 priceMicroCredits(const QString &cloudModel, qsizetype characters);
    static constexpr qint64 FastPricePer1000 = 10'000;          // 0.01 credits
    // "Very Very Fast" costs 1.85 times "Fast", as the speed's label says.
    static constexpr qint64 VeryVeryFastPricePer1000 = FastPricePer1000 * 185 / 100;  // 0.0185 credits
    static_assert(FastPricePer1000 * 185 % 100 == 0, "the premium price is a whole number of millionths");
    // Texts this long are prepared in the background: the first request and early polls get 425.
    static constexpr qsizetype LongTextCharacters = 2000;
    static constexpr qint64 LongTextSeconds = 1;
    static constexpr qsizetype MaxTextCharacters = 20000;
    // What a correction reply announces as the region that served it.
    static constexpr const char *ProviderRegion = "local";
    // A request whose correction is still running waits this long, then gets 425 and polls again.
    static constexpr int HoldMilliseconds = 2000;
    // Suggestions for one text are looked for this long; later misspellings stay as written, so that
    // a text of made-up words is answered well within the client's deadline.
    static constexpr int SuggestionMilliseconds = 10000;
    // Each worker holds its own dictionaries (8 MB for English): more would cost memory for little.
    static constexpr int MaxWorkers = 6;
    // Corrections waiting for a worker; beyond that a new one is refused as busy.
    static constexpr int MaxQueued = 256;
    // Finished replies kept for repeats, in memory only: no user text is written to disk.
    static constexpr int KeptReplies = 1000;
    static constexpr qsizetype KeptReplyBytes = 16 * 1024 * 1024;

private:
    struct Timing {
        QElapsedTimer total;
        double authMilliseconds = 0;
        QList<QPair<QByteArray, double>> stages;
    };
    struct Job;
    struct Waiter {
        Answer answer;
        std::shared_ptr<Timing> timing;
        QTimer *hold = nullptr;
    };
    struct Job {
        QString key;       // user id + correction id
        QString userId;
        QString correctionId;
        QString cloudModel;
        QString language;  // sent by the client, empty for detection
        CreditStore::CorrectionCharge charge;
        bool paid = false;     // its charge is stored
        bool reserved = false; // its price is counted in m_replyingMicroCredits
        int replying = 0;      // replies with its correction on their way, while not paid
        qint64 readyAt = 0;
        bool done = false;
        QString corrected; // set once done
        HttpReply reply;   // the last reply built; the one every repeat gets once paid
        double modelMilliseconds = 0;
        double queuedMilliseconds = 0;
        QList<Waiter> waiters;
    };

    std::shared_ptr<Job> startJob(const QString &key, const QString &userId, const QJsonObject &body,
                                  const CreditStore::CorrectionCharge &charge, bool paid, qint64 readyAt);
    void finish(const QString &key, const QString &corrected, double queuedMilliseconds, double modelMilliseconds);
    // Answers with the job's correction; charged once a reply reaches its client.
    void deliver(const std::shared_ptr<Job> &job, const Answer &answer, const Timing &timing, bool waited);
    void settle(const std::shared_ptr<Job> &job, bool delivered);
    void release(Job &job);
    HttpReply correctionReply(const Job &job, qint64 balanceMicroCredits) const;
    void attach(const std::shared_ptr<Job> &job, const Answer &answer, const std::shared_ptr<Timing> &timing);
    void holdExpired(const std::weak_ptr<Job> &job, QTimer *hold);
    // Answers with the service's timings; `served` is the job whose correction this reply carries,
    // `waited` whether this request waited for its work.
    void respond(const Answer &answer, const Timing &timing, HttpReply reply, const Job *served = nullptr,
                 bool waited = false);
    bool isDictionaryInstalled(const QString &language);

    CreditStore &m_credits;
    Sessions &m_sessions;
    std::function<qint64()> m_now;
    Options m_options;
    std::shared_ptr<SuggestionCache> m_suggestions;
    QHash<QString, bool> m_installedDictionaries;
    QHash<QString, std::shared_ptr<Job>> m_jobs;
    // Per user, the prices of corrections whose replies are on their way and not yet charged: the
    // balance must cover them all.
    QHash<QString, qint64> m_replyingMicroCredits;
    bool m_holdReplies = false;
    QList<std::function<void()>> m_heldReplies;
    std::list<QString> m_finished; // keys of finished jobs, oldest first
    qsizetype m_keptBytes = 0;
    WorkerPool<SpellCorrector> m_pool; // last: its threads stop before the rest goes
};

} // namespace qorvel::server
