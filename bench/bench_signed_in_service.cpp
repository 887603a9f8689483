// The local Qorvel service for the start-up benchmark: started in `folder`, with a confirmed account
// whose session is stored in the session's keyring, where the application finds it, and a copy of
// the application beside an Info.plist that points it at the service. Prints "ready <application>"
// and serves until its standard input closes, then prints the requests the application made.
//   bench_signed_in_service <folder> <path of the built qorvel>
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

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

using namespace qorvel;
using server::LocalQorvelService;

namespace {

template <typename T> std::optional<T> await(QCoro::Task<T> task)
{
    auto out = std::make_shared<std::optional<T>>();
    [](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> o) -> QCoro::Task<void> {
        *o = co_await std::move(t);
    }(std::move(task), out);
    QElapsedTimer timer;
    timer.start();
    while (!out->has_value() && timer.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return *out;
}

int fail(const char *what)
{
    std::fprintf(stderr, "bench_signed_in_service: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return fail("usage: bench_signed_in_service <folder> <path of the built qorvel>");
    const QDir root(QString::fromLocal8Bit(argv[1]));
    LocalQorvelService service(LocalQorvelService::Options{root.filePath(QStringLiteral("service"))});
    service.setRequestLogging(true);
    QString error;
    if (!service.start(&error))
        return fail(qPrintable(error));
    const QString email = QStringLiteral("bench@example.com"), password = QStringLiteral("bench password");
    if (!service.createConfirmedUser(email, password) || !service.addCredits(email, 100))
        return fail("could not create the account");

    QtHttpTransport transport(Sleeper::system(), UptimeClock::system(), QtHttpTransport::Options{service.caCertificates()});
    UserDefaults defaults;
    QorvelAuthSessionStore store(SecretStore::system(), defaults, QStringLiteral(QORVEL_PRODUCTION_BUNDLE_ID),
                                 QStringLiteral("qorvelSelfHostedSupabaseAuthSession"));
    QorvelAuthService::Dependencies d;
    d.loadSession = [&store] { return store.loadSession(); };
    d.storeSession = [&store](const QByteArray &data) { return store.storeSession(data); };
    d.deleteSession = [&store] { return store.deleteSessionData(); };
    d.authURL = [&service] { return std::optional<QUrl>(service.authUrl()); };
    d.send = [&transport](HttpRequest request) { return transport.send(std::move(request)); };
    d.installationID = [] { return QStringLiteral("3c2b1a09-8f7e-4d6c-9b5a-4e3d2c1b0a98"); };
    d.now = [] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; };
    VPSRefreshScheduler scheduler([] { return double(QDateTime::currentSecsSinceEpoch()); }, Sleeper::system());
    QorvelAuthService auth(std::move(d), &scheduler);
    if (await(auth.signIn(email, password)) != std::optional<bool>(true) || !store.loadSession())
        return fail("could not sign in and store the session in the keyring");

    const QString appPath = root.filePath(QStringLiteral("app/qorvel"));
    const QByteArray plistText = server::applicationInfoPlist(QStringLiteral(QORVEL_BUILT_INFO_PLIST), service);
    QFile plist(root.filePath(QStringLiteral("app/Info.plist")));
    if (!root.mkpath(QStringLiteral("app")) || !QFile::copy(QString::fromLocal8Bit(argv[2]), appPath)
        || !plist.open(QIODevice::WriteOnly) || plist.write(plistText) <= 0)
        return fail("could not place the application");
    plist.close();
    std::printf("ready %s\n", qPrintable(appPath));
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            QCoreApplication::quit();
    });
    const qsizetype before = service.requests().size();
    const int status = app.exec();
    QStringList seen;
    const QList<server::LoggedRequest> requests = service.requests();
    for (qsizetype i = before; i < requests.size(); ++i)
        seen << requests.at(i).method + ' ' + requests.at(i).route();
    std::printf("requests of the application: %s\n", seen.isEmpty() ? "none" : qPrintable(seen.join(QStringLiteral(", "))));
    return status;
}
