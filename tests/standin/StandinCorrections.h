#pragma once

#include "StandinAccounts.h"
#include "StandinHttpServer.h"
#include "StandinSpellCorrector.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

namespace qorvel::standin {

class StandinDatabase;

// The correction endpoint: corrections, the account balance and the health probe. Each correction is
// charged once per correction id and recovery key; a repeat gets the first reply again for nothing.
class StandinCorrections {
public:
    StandinCorrections(StandinDatabase &database, StandinAccounts &accounts, std::function<qint64()> now);

    HttpReply correct(const HttpRequest &request);
    HttpReply balance(const HttpRequest &request);
    static HttpReply health();

    // Price in millionths of a credit per started 1000 characters.
    static qint64 priceMicroCredits(const QString &cloudModel, qsizetype characters);
    static constexpr qint64 FastPricePer1000 = 10'000;          // 0.01 credits
    static constexpr qint64 VeryVeryFastPricePer1000 = 20'000;  // 0.02 credits
    // Texts this long are prepared in the background: the first request and early polls get 425.
    static constexpr qsizetype LongTextCharacters = 2000;
    static constexpr qint64 LongTextSeconds = 1;
    static constexpr qsizetype MaxTextCharacters = 20000;
    // What a correction reply announces as the region that served it.
    static constexpr const char *ProviderRegion = "local";

private:
    struct Kept {
        QString recoveryKeyHash;
        qint64 readyAt = 0;
        QString text;
        QString language;  // sent by the client, empty for detection
        QString cloudModel;
        HttpReply reply;   // set once ready
        bool ready = false;
    };
    HttpReply admitAndCorrect(const HttpRequest &request);
    HttpReply finish(const QString &userId, Kept &kept);
    void forgetOld(qint64 now);

    StandinDatabase &m_db;
    StandinAccounts &m_accounts;
    std::function<qint64()> m_now;
    StandinSpellCorrector m_corrector;
    // Replies kept for repeats, in memory only: no user text is written to disk.
    QHash<QString, Kept> m_kept; // user id + correction id
    double m_authMilliseconds = 0;
    double m_modelMilliseconds = 0;
    // The stages the current request went through, in order, and the speed of the correction it
    // was served (none when it was refused or is still being prepared).
    QList<QPair<QByteArray, double>> m_stages;
    QString m_servedBy;
};

} // namespace qorvel::standin
