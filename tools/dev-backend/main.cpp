// qorvel-dev-backend: the local Qorvel service as a program.
#include "server/LocalQorvelService.h"
#include "server/signin/Authenticators.h"
#include "server/signin/GoogleSignIn.h"

#include "core/AtomicFile.h"
#include "core/Paths.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSocketNotifier>

#include <csignal>
#include <malloc.h>
#include <cstdio>
#include <unistd.h>

using qorvel::server::OutboxMessage;
using qorvel::server::LocalQorvelService;

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// What others typed (an address someone signed up with) reaches a terminal: control characters, which
// could move the cursor, rewrite the screen or reorder the line, are shown as escapes.
QString printable(const QString &text)
{
    QString shown;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool control = u < 0x20 || (u >= 0x7f && u < 0xa0) || u == 0x200e || u == 0x200f
                             || (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069);
        if (control)
            shown += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

void print(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    // Memory given back stays given back: a password hash takes 16 MiB for a moment, and with glibc's
    // moving threshold such blocks would stay in a worker thread's heap for good.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qorvel-dev-backend"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The local Qorvel service: accounts, e-mail outbox and corrections over HTTPS on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption dataOption(QStringLiteral("data-dir"),
                                        QStringLiteral("Data folder (default $XDG_DATA_HOME/qorvel-dev-backend)."),
                                        QStringLiteral("folder"));
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (default 8443; 0: any free port)."),
                                        QStringLiteral("port"), QStringLiteral("8443"));
    const QCommandLineOption schemeOption(QStringLiteral("app-scheme"),
                                          QStringLiteral("URL scheme of the application the confirmation link returns to (default qorvelvps)."),
                                          QStringLiteral("scheme"), QStringLiteral("qorvelvps"));
    const QCommandLineOption googleOption(QStringLiteral("google-email"),
                                          QStringLiteral("Address of the one account the local Google consent page offers."),
                                          QStringLiteral("address"), QStringLiteral("google.tester@example.com"));
    const QCommandLineOption authenticatorOption(
        QStringLiteral("require-authenticator"),
        QStringLiteral("Account (e-mail address) that must give an authenticator code to be deleted; its secret goes "
                       "to the outbox. Repeatable."),
        QStringLiteral("address"));
    parser.addOptions({dataOption, portOption, schemeOption, googleOption, authenticatorOption});
    parser.process(app);

    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535) {
        std::fprintf(stderr, "qorvel-dev-backend: --port needs a number from 0 to 65535\n");
        return 2;
    }
    LocalQorvelService::Options options;
    options.dataDirectory = parser.isSet(dataOption)
                                ? QDir(parser.value(dataOption)).absolutePath()
                                : qorvel::applicationSupportDirectory(QStringLiteral("qorvel-dev-backend"));
    options.port = quint16(port);
    options.appScheme = parser.value(schemeOption);

    // One service a data folder: a second one would share its database and replace the first one's
    // state file, leaving the application pointed at whichever wrote last. A lock of a service that
    // died is taken over.
    if (auto failure = qorvel::ensurePrivateDirectory(options.dataDirectory)) {
        std::fprintf(stderr, "qorvel-dev-backend: cannot use the data folder %s: %s\n",
                     qPrintable(options.dataDirectory), qPrintable(failure->describe()));
        return 1;
    }
    QLockFile folderLock(QDir(options.dataDirectory).filePath(QStringLiteral("service.lock")));
    // Held for the service's whole life: only a holder that has died makes it stale, never its age.
    folderLock.setStaleLockTime(0);
    if (!folderLock.tryLock(0)) {
        qint64 holder = 0;
        QString host;
        QString application;
        if (folderLock.error() == QLockFile::LockFailedError && folderLock.getLockInfo(&holder, &host, &application))
            std::fprintf(stderr, "qorvel-dev-backend: another local Qorvel service (pid %lld) uses the data folder %s\n",
                         static_cast<long long>(holder), qPrintable(options.dataDirectory));
        else
            std::fprintf(stderr, "qorvel-dev-backend: cannot lock the data folder %s\n", qPrintable(options.dataDirectory));
        return 3;
    }

    // From here on a stop request ends the service cleanly (its state file removed), also one that
    // comes as soon as it has announced itself. A console that has gone (the pipe of a program that
    // opened it and ended) loses the service's lines, not the service.
    std::signal(SIGPIPE, SIG_IGN);
    if (::pipe(signalPipe) == 0) {
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
        auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    }

    LocalQorvelService service(options);
    QObject::connect(&service, &LocalQorvelService::outboxMessageAdded, [](const OutboxMessage &message) {
        const QString what = message.kind == QLatin1String("confirmation")    ? QStringLiteral("confirmation")
            : message.kind == QLatin1String("authenticator") ? QStringLiteral("authenticator set-up")
                                                             : QStringLiteral("password reset");
        print(QStringLiteral("outbox: %1 e-mail to %2: %3")
                  .arg(what, printable(message.email), printable(message.link.toString(QUrl::FullyEncoded))));
    });
    QString error;
    if (!service.start(&error)) {
        std::fprintf(stderr, "qorvel-dev-backend: %s\n", qPrintable(error));
        return 1;
    }
    service.googleSignIn()->setGoogleTestEmail(parser.value(googleOption));
    for (const QString &address : parser.values(authenticatorOption)) {
        if (service.authenticators()->requireAuthenticator(address).isEmpty()) {
            std::fprintf(stderr, "qorvel-dev-backend: --require-authenticator needs an e-mail address\n");
            return 2;
        }
    }

    // Where scripts and the application find the running service.
    const QString statePath = QDir(options.dataDirectory).filePath(QStringLiteral("service.json"));
    const QJsonObject state{{QStringLiteral("baseUrl"), service.baseUrl().toString()},
                            {QStringLiteral("authUrl"), service.authUrl().toString()},
                            {QStringLiteral("correctionUrl"), service.correctionUrl().toString()},
                            {QStringLiteral("checkoutUrl"), service.checkoutUrl().toString()},
                            {QStringLiteral("outboxUrl"), service.outboxUrl().toString()},
                            {QStringLiteral("issuerUrl"), service.issuerUrl().toString()},
                            {QStringLiteral("caFile"), service.caCertificatePath()},
                            {QStringLiteral("pid"), qint64(QCoreApplication::applicationPid())}};
    if (auto failure = qorvel::writeFileAtomically(statePath, QJsonDocument(state).toJson())) {
        std::fprintf(stderr, "qorvel-dev-backend: cannot write %s: %s\n", qPrintable(statePath),
                     qPrintable(failure->describe()));
        return 1;
    }

    print(QStringLiteral("Qorvel local service at %1").arg(service.baseUrl().toString()));
    print(QStringLiteral("  authentication  %1").arg(service.authUrl().toString()));
    print(QStringLiteral("  corrections     %1").arg(service.correctionUrl().toString()));
    print(QStringLiteral("  checkout        %1").arg(service.checkoutUrl().toString()));
    print(QStringLiteral("  outbox          %1").arg(service.outboxUrl().toString()));
    print(QStringLiteral("  CA certificate  %1").arg(service.caCertificatePath()));
    print(QStringLiteral("  data            %1").arg(options.dataDirectory));

    const int status = app.exec();
    QFile::remove(statePath);
    return status;
}
