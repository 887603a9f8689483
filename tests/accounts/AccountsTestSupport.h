#pragma once

#include "accounts/QorvelAuthService.h"
#include "accounts/QorvelAuthSessionStore.h"
#include "accounts/VPSRefreshScheduler.h"
#include "core/UserDefaults.h"
#include "fakes/FakeHttpTransport.h"
#include "fakes/FakeSecretStore.h"
#include "fakes/FakeSecureRandom.h"
#include "fakes/VirtualTime.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

namespace qorvel::test {

// An access token whose payload is `claims` (unsigned: only the payload is ever read).
inline QString jwt(const QJsonObject &claims)
{
    const QByteArray payload = QJsonDocument(claims).toJson(QJsonDocument::Compact)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QStringLiteral("eyJhbGciOiJIUzI1NiJ9.") + QString::fromLatin1(payload) + QStringLiteral(".c2ln");
}

inline QByteArray sessionReply(const QString &accessToken, const std::optional<QString> &refreshToken,
                               std::optional<qint64> expiresIn = 3600, const QString &userId = QStringLiteral("user-1"),
                               const QString &email = QStringLiteral("ada@example.com"))
{
    QJsonObject object{{QStringLiteral("accessToken"), accessToken},
                       {QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), userId}, {QStringLiteral("email"), email}}}};
    if (refreshToken)
        object.insert(QStringLiteral("refreshToken"), *refreshToken);
    if (expiresIn)
        object.insert(QStringLiteral("expiresIn"), *expiresIn);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Starts a task and keeps its result for the test to read once it finishes.
template <typename T> std::shared_ptr<std::optional<T>> started(QCoro::Task<T> task)
{
    auto out = std::make_shared<std::optional<T>>();
    [](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> o) -> QCoro::Task<void> {
        *o = co_await std::move(t);
    }(std::move(task), out);
    return out;
}

// What a task threw, nothing when it returned (QCoro::waitFor cannot carry an exception out).
struct Thrown {
    std::exception_ptr error;
};
template <typename T> std::exception_ptr thrownBy(QCoro::Task<T> task)
{
    return QCoro::waitFor([](QCoro::Task<T> t) -> QCoro::Task<Thrown> {
        Thrown thrown;
        try {
            co_await std::move(t);
        } catch (...) {
            thrown.error = std::current_exception();
        }
        co_return thrown;
    }(std::move(task))).error;
}

// The HTTP failure a task threw.
template <typename T> std::optional<QorvelAuthError> authErrorOf(QCoro::Task<T> task)
{
    const std::exception_ptr error = thrownBy(std::move(task));
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const QorvelAuthError &failure) {
        return failure;
    } catch (...) {
    }
    return std::nullopt;
}

// The account service over fakes: an in-memory keyring and preferences, a scripted transport, a
// wall clock the test sets and virtual time for the scheduler.
struct AuthFixture {
    FakeHttpTransport transport;
    // Where requests go instead of the scripted transport, when set (a real HTTPS transport).
    HttpTransport *network = nullptr;
    QUrl authURL{QStringLiteral("https://auth.example/api/auth")};
    FakeSecretStore secrets;
    UserDefaults defaults;
    QorvelAuthSessionStore store{secrets, defaults, QStringLiteral("com.qorvel.test"),
                                 QStringLiteral("qorvelSupabaseAuthSession")};
    VirtualTime time{1000};
    FakeSecureRandom random;
    double wall = 1'800'000'000;
    // How far this computer's clock is from the service's: part of `wall`, not of time passing.
    double wallSkew = 0;
    QList<QorvelDiagnosticEvent> events;
    std::unique_ptr<VPSRefreshScheduler> scheduler;
    std::unique_ptr<QorvelAuthService> auth;
    // Changes the dependencies before the service is built.
    std::function<void(QorvelAuthService::Dependencies &)> customize;

    void make(bool proactive = false, bool prototypeAuth = false)
    {
        QorvelAuthService::Dependencies d;
        d.loadSession = [this] { return store.loadSession(); };
        d.storeSession = [this](const QByteArray &data) { return store.storeSession(data); };
        d.deleteSession = [this] { return store.deleteSessionData(); };
        d.authURL = [this] { return std::optional<QUrl>(authURL); };
        d.send = [this](HttpRequest request) {
            return network ? network->send(std::move(request)) : transport.send(std::move(request));
        };
        d.installationID = [] { return QStringLiteral("0b6f3a52-3b8e-4d6c-9d1e-5c2f0a7b8e11"); };
        d.record = [this](QorvelDiagnosticEvent event) { events << event; };
        d.proactiveSessionRefreshEnabled = proactive;
        d.usesVPSPrototypeAuth = prototypeAuth;
        d.random = &random;
        d.now = [this] { return wall; };
        // Time passes for both clocks: a test that moves the wall clock on moves the uptime with it,
        // unless it skews the wall clock alone (`wallSkew`).
        d.uptime = [this] { return time.now() + (wall - wallSkew - 1'800'000'000); };
        if (customize)
            customize(d);
        auth.reset();
        scheduler = std::make_unique<VPSRefreshScheduler>([this] { return wall; }, time);
        auth = std::make_unique<QorvelAuthService>(std::move(d), scheduler.get());
    }

    QorvelAuthSession session(const QString &access = QStringLiteral("access-1"),
                              std::optional<QString> refresh = QStringLiteral("refresh-1"),
                              std::optional<double> expiresIn = 3600) const
    {
        std::optional<double> expiresAt;
        if (expiresIn)
            expiresAt = wall + *expiresIn;
        return QorvelAuthSession{access, refresh, expiresAt, QStringLiteral("user-1"), QStringLiteral("ada@example.com"),
                                 std::nullopt};
    }
    // Signs in by storing a session and building the service over it.
    void makeSignedIn(const QorvelAuthSession &stored, bool proactive = false)
    {
        secrets.setValue(store.service(), store.account(), stored.toJson());
        make(proactive);
    }
    std::optional<QByteArray> storedBytes() const { return secrets.value(store.service(), store.account()); }
    QString lastAction() const
    {
        return transport.requests.isEmpty()
            ? QString()
            : QJsonDocument::fromJson(transport.requests.last().body).object().value(QStringLiteral("action")).toString();
    }
};

} // namespace qorvel::test
