#pragma once

// Starting the application as built against the local Qorvel service: its property list, the
// session's keyring and accessibility bus, and its diagnostics log. Header-only: only the suites that
// link the local service include it.
#include "AppUnderTest.h"
#include "ClipboardProbe.h"
#include "server/LocalQorvelService.h"
#include "server/ApplicationInfoPlist.h"
#include "accounts/QorvelAuthService.h"
#include "accounts/QorvelAuthSessionStore.h"
#include "accounts/VPSRefreshScheduler.h"
#include "core/Clock.h"
#include "core/Sleeper.h"
#include "core/UserDefaults.h"
#include "foundation/QtHttpTransport.h"
#include "platform/SecretStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace qorvel::test {

// The built-in property list with the test-backend channel, the service's endpoints and its CA.
inline QByteArray infoPlistFor(const server::LocalQorvelService &service, const QString &builtPlistPath)
{
    return server::applicationInfoPlist(builtPlistPath, service);
}

// A copy of the application at `builtApp` in `root`/app, beside an Info.plist that points it at
// `service`; its path, or empty when it could not be placed.
inline QString placeApplication(const QString &root, const server::LocalQorvelService &service,
                                const QString &builtApp, const QString &builtPlistPath)
{
    const QDir folder(root);
    const QString appPath = folder.filePath(QStringLiteral("app/qorvel"));
    if (!folder.mkpath(QStringLiteral("app")) || !QFile::copy(builtApp, appPath))
        return {};
    QFile plist(folder.filePath(QStringLiteral("app/Info.plist")));
    if (!plist.open(QIODevice::WriteOnly) || plist.write(infoPlistFor(service, builtPlistPath)) <= 0)
        return {};
    return appPath;
}

// The session's keyring, unlocked with the session's password (another suite may have locked it),
// and holding no session of `bundleID`: the suites share the keyring, and a session an earlier one
// left behind would be the application's at its start.
inline bool unlockSessionKeyring(const QString &bundleID)
{
    QProcess unlock;
    unlock.start(QStringLiteral("gnome-keyring-daemon"),
                 {QStringLiteral("--replace"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    if (!unlock.waitForStarted())
        return false;
    unlock.write("session");
    unlock.closeWriteChannel();
    if (!spinUntil([&unlock] { return unlock.state() == QProcess::NotRunning; }, 10000))
        return false;
    UserDefaults defaults;
    for (const QString &account : {QStringLiteral("qorvelSelfHostedSupabaseAuthSession"),
                                  QStringLiteral("qorvelSupabaseAuthSession")})
        if (!QorvelAuthSessionStore(SecretStore::system(), defaults, bundleID, account).deleteSessionData())
            return false;
    return true;
}

// The task's result, the events processed while it runs; none when it has not finished in time.
template <typename T> std::optional<T> await(QCoro::Task<T> task, int timeoutMs = 20000)
{
    auto out = std::make_shared<std::optional<T>>();
    [](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> o) -> QCoro::Task<void> {
        *o = co_await std::move(t);
    }(std::move(task), out);
    spinUntil([&out] { return out->has_value(); }, timeoutMs);
    return *out;
}

// The test-backend build's account service as the application has it, for signing up and in on a
// service at `authURL` (trusted through `authorities`): the session it stores is in the session's
// keyring under `bundleID`, where the application finds it at its start.
struct TestBackendAccount {
    TestBackendAccount(const QUrl &authURL, const QList<QSslCertificate> &authorities, const QString &bundleID)
        : transport(Sleeper::system(), UptimeClock::system(), QtHttpTransport::Options{authorities})
        , store(SecretStore::system(), defaults, bundleID, QStringLiteral("qorvelSelfHostedSupabaseAuthSession"))
        , scheduler([] { return double(QDateTime::currentSecsSinceEpoch()); }, Sleeper::system())
    {
        QorvelAuthService::Dependencies d;
        d.loadSession = [this] { return store.loadSession(); };
        d.storeSession = [this](const QByteArray &data) { return store.storeSession(data); };
        d.deleteSession = [this] { return store.deleteSessionData(); };
        d.authURL = [authURL] { return std::optional<QUrl>(authURL); };
        d.send = [this](HttpRequest request) { return transport.send(std::move(request)); };
        d.installationID = [] { return QStringLiteral("6d1f6c1e-4c1e-4a55-9b8e-2a7c1b0d3e4f"); };
        d.now = [] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; };
        auth = std::make_unique<QorvelAuthService>(std::move(d), &scheduler);
    }

    QtHttpTransport transport;
    UserDefaults defaults;
    QorvelAuthSessionStore store;
    VPSRefreshScheduler scheduler;
    std::unique_ptr<QorvelAuthService> auth;
};

// Turns the session's accessibility bus on, as the permission asks.
inline bool enableAccessibilityBus() { return setAccessibilitySwitch(true); }

#if defined(QORVEL_APP_PATH) && defined(QORVEL_BUILT_INFO_PLIST)
// One throwaway user of the test-backend build: the local service in `root`/service, the session's
// keyring free of `bundleID`'s sessions, the accessibility bus on, and a copy of the application
// pointed at the service. The service comes down before the folder goes.
struct LocalServiceRun {
    QTemporaryDir root;
    std::unique_ptr<server::LocalQorvelService> service;
    QString bundleID;
    QString appPath;
    // What `start` could not do.
    QString error;

    bool start(const QString &bundle)
    {
        bundleID = bundle;
        if (!root.isValid())
            return fail(QStringLiteral("no temporary folder"));
        service = std::make_unique<server::LocalQorvelService>(
            server::LocalQorvelService::Options{root.filePath(QStringLiteral("service"))});
        if (!service->start(&error))
            return false;
        if (!unlockSessionKeyring(bundleID))
            return fail(QStringLiteral("the session's keyring could not be unlocked and cleared"));
        if (!enableAccessibilityBus())
            return fail(QStringLiteral("the accessibility bus could not be turned on"));
        appPath = placeApplication(root.path(), *service, QStringLiteral(QORVEL_APP_PATH),
                                   QStringLiteral(QORVEL_BUILT_INFO_PLIST));
        return !appPath.isEmpty() || fail(QStringLiteral("the application could not be placed"));
    }

    // The application's environment, with a home folder of its own; empty when it cannot be made.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = applicationEnvironment(root.path());
        if (!env.isEmpty())
            env.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
        return env;
    }

    QString diagnosticsLog() const
    {
        return root.filePath(QStringLiteral("data/QorvelVPS/Diagnostics/qorvel-diagnostics.jsonl"));
    }
    QString preferencesPath() const
    {
        return root.filePath(QStringLiteral("config/QorvelVPS/") + bundleID + QStringLiteral(".json"));
    }

private:
    bool fail(const QString &what)
    {
        error = what;
        return false;
    }
};
#endif

} // namespace qorvel::test
