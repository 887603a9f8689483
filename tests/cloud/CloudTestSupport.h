#pragma once

#include "accounts/AccountsTestSupport.h"
#include "cloud/QorvelCloudService.h"
#include "fakes/FakeHttpTransport.h"
#include "fakes/FakeSecureRandom.h"
#include "fakes/VirtualTime.h"
#include "platform/SecureRandom.h"

#include <QCoroTask>

#include <exception>
#include <memory>

namespace qorvel::test {

// Secure random bytes that can be made to fail.
using ScriptedRandom = FakeSecureRandom;

struct RecordedEvent {
    QorvelDiagnosticEvent event;
    std::optional<QUuid> correlation;
    std::optional<QorvelDiagnosticDetails> details;
};

// The outcome of a finished task: its value or the error it threw.
template <typename T> struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
    bool finished = false;

    template <typename E> std::optional<E> errorAs() const
    {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const E &e) {
            return e;
        } catch (...) {
        }
        return std::nullopt;
    }
};

template <typename T> std::shared_ptr<Outcome<T>> run(QCoro::Task<T> task)
{
    auto out = std::make_shared<Outcome<T>>();
    [](QCoro::Task<T> t, std::shared_ptr<Outcome<T>> o) -> QCoro::Task<void> {
        try {
            o->value = co_await std::move(t);
        } catch (...) {
            o->error = std::current_exception();
        }
        o->finished = true;
    }(std::move(task), out);
    return out;
}

inline std::shared_ptr<Outcome<bool>> run(QCoro::Task<void> task)
{
    auto out = std::make_shared<Outcome<bool>>();
    [](QCoro::Task<void> t, std::shared_ptr<Outcome<bool>> o) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
            o->value = true;
        } catch (...) {
            o->error = std::current_exception();
        }
        o->finished = true;
    }(std::move(task), out);
    return out;
}

// The cloud service over a signed-in account service, a scripted transport (or any other) and
// virtual time that jumps to the next wait by itself.
struct CloudFixture {
    AuthFixture account;
    std::shared_ptr<HttpTransport> transport;
    FakeHttpTransport *fake = nullptr;
    VirtualTime time{1000, true};
    ScriptedRandom random;
    QUrl endpoint{QStringLiteral("https://service.example/api/correct")};
    QList<RecordedEvent> events;
    QList<VPSLatencySample> samples;
    std::unique_ptr<QorvelCloudService> cloud;

    void make(std::shared_ptr<HttpTransport> over = {}, bool proactive = false)
    {
        if (!account.auth || account.auth->session() == std::nullopt)
            account.makeSignedIn(account.session(), proactive);
        if (over) {
            transport = std::move(over);
            fake = nullptr;
        } else {
            auto scripted = std::make_shared<FakeHttpTransport>();
            fake = scripted.get();
            transport = scripted;
        }
        QorvelCloudService::Dependencies d;
        d.transport = transport;
        d.retrySleeper = &time;
        d.uptime = &time;
        d.random = &random;
        d.auth = account.auth.get();
        d.endpointURL = [this] { return std::optional<QUrl>(endpoint); };
        d.healthURL = [this] {
            QUrl health = endpoint;
            health.setQuery(QStringLiteral("action=health"));
            return std::optional<QUrl>(health);
        };
        d.clientVersion = [] { return QStringLiteral("1.0 (7)"); };
        d.record = [this](QorvelDiagnosticEvent e, std::optional<QUuid> c, std::optional<QorvelDiagnosticDetails> details) {
            events.append({e, c, details});
        };
        d.isVPSBuild = true;
        d.recordLatencySample = [this](const VPSLatencySample &sample) { samples.append(sample); };
        cloud = std::make_unique<QorvelCloudService>(std::move(d));
    }

    std::shared_ptr<Outcome<std::optional<QorvelCorrectionResult>>>
    correct(const QString &text, CorrectionLanguage language = CorrectionLanguage(),
            CloudCorrectionModel model = CloudCorrectionModel::fast, CancelToken token = {})
    {
        return run(cloud->correctText(text, {model, CorrectionWritingMode(), language}, token));
    }

    QList<QorvelDiagnosticEvent> eventKinds() const
    {
        QList<QorvelDiagnosticEvent> kinds;
        for (const RecordedEvent &e : events)
            kinds << e.event;
        return kinds;
    }
};

// A correction reply's body, with `extra` members after the correction.
inline QByteArray reply(const QString &correction, const QString &extra = {})
{
    return QStringLiteral("{\"correction\":\"%1\"%2}").arg(correction, extra).toUtf8();
}

// "balance/reserved/available", or empty with no account.
inline QString accountText(const std::optional<QorvelCloudAccount> &account)
{
    if (!account)
        return {};
    return QStringLiteral("%1/%2/%3").arg(account->balanceCredits).arg(account->reservedCredits).arg(account->availableCredits);
}

} // namespace qorvel::test
