#include "shell/QorvelApp.h"

#include "foundation/QorvelAppEnvironment.h"
#include "shell/AppDelegate.h"
#include "shell/ApplicationInstanceChannel.h"
#include "shell/StartupSplash.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

namespace qorvel::QorvelApp {

namespace {

// What a start hands over: the URLs among its arguments, or a request to open again.
QList<InstanceMessage> messagesFor(const QStringList &arguments)
{
    QList<InstanceMessage> messages;
    for (const QString &argument : arguments) {
        if (argument.startsWith(QLatin1Char('-')))
            continue;
        if (const auto message = InstanceMessage::openURL(argument))
            messages << *message;
        else
            std::fprintf(stderr, "qorvel: ignoring an argument that is not a qorvel URL\n");
    }
    return messages;
}

int handOff(const QString &socketPath, const QList<InstanceMessage> &messages)
{
    const QList<InstanceMessage> sent = messages.isEmpty() ? QList<InstanceMessage>{InstanceMessage::reopen()} : messages;
    for (const InstanceMessage &message : sent) {
        if (ApplicationInstanceChannel::forward(socketPath, message) != ApplicationInstanceChannel::Delivery::delivered) {
            std::fprintf(stderr, "qorvel: the running instance did not answer\n");
            return 1;
        }
    }
    return 0;
}

} // namespace

int run(QApplication &app)
{
    const QList<InstanceMessage> ownMessages = messagesFor(app.arguments().mid(1));
    ApplicationInstanceChannel channel(
        ApplicationInstanceChannel::socketPath(QorvelAppEnvironment::current().bundleIdentifier));
    if (!channel.listen())
        return handOff(ApplicationInstanceChannel::socketPath(QorvelAppEnvironment::current().bundleIdentifier),
                       ownMessages);

    AppDelegate::Dependencies dependencies = AppDelegate::Dependencies::system();
    dependencies.splash.show();
    AppDelegate delegate(std::move(dependencies));

    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &delegate, [&delegate](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            delegate.applicationDidBecomeActive();
    });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, [&delegate] { delegate.applicationWillTerminate(); });

    delegate.applicationWillFinishLaunching(&channel);
    QTimer::singleShot(0, &delegate, [&delegate, ownMessages] {
        delegate.applicationDidFinishLaunching();
        // URLs this start was opened with arrive as events once launching has finished.
        for (const InstanceMessage &message : ownMessages)
            delegate.handleOAuthCallback(message.url);
    });
    return app.exec();
}

} // namespace qorvel::QorvelApp
