#include "shell/QorvelApp.h"

#include "foundation/QorvelAppEnvironment.h"
#include "shell/AppDelegate.h"
#include "shell/ApplicationInstanceChannel.h"
#include "shell/StartupSplash.h"

#include <QApplication>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QPointer>
#include <QThread>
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

// Gives the running instance this start's messages. noInstance when nobody answered the first one
// (the instance may be starting or ending), so that the caller can try again.
ApplicationInstanceChannel::Delivery handOff(const QString &socketPath, const QList<InstanceMessage> &messages)
{
    using Delivery = ApplicationInstanceChannel::Delivery;
    const QList<InstanceMessage> sent = messages.isEmpty() ? QList<InstanceMessage>{InstanceMessage::reopen()} : messages;
    for (qsizetype i = 0; i < sent.size(); ++i) {
        const Delivery delivery = ApplicationInstanceChannel::forward(socketPath, sent.at(i));
        if (delivery != Delivery::delivered)
            return i == 0 ? delivery : Delivery::refused;
    }
    return Delivery::delivered;
}

// Every way the application ends goes through a Quit event: the tray's Quit, a termination signal,
// the session manager's end of the session. The first one is held back until the delegate has
// wound down (a correction under way, the user's clipboard handed to the clipboard manager); then
// the application quits. Further requests meanwhile change nothing.
class QuitGate final : public QObject {
public:
    explicit QuitGate(AppDelegate &delegate) : m_delegate(delegate) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Quit || watched != QCoreApplication::instance() || m_windDown == State::done)
            return false;
        if (m_windDown == State::none) {
            m_windDown = State::running;
            windDown(QPointer<QuitGate>(this));
        }
        return true;
    }

private:
    static QCoro::Task<void> windDown(QPointer<QuitGate> self)
    {
        co_await self->m_delegate.applicationShouldTerminate();
        if (!self)
            co_return;
        self->m_windDown = State::done;
        QCoreApplication::quit();
    }

    AppDelegate &m_delegate;
    enum class State { none, running, done } m_windDown = State::none;
};

} // namespace

int run(QApplication &app, AppDelegate::Dependencies dependencies)
{
    const QList<InstanceMessage> ownMessages = messagesFor(app.arguments().mid(1));
    const QString socketPath = ApplicationInstanceChannel::socketPath(QorvelAppEnvironment::current().bundleIdentifier);
    ApplicationInstanceChannel channel(socketPath);
    // The instance holding the lock may not listen yet, or may be ending: keep trying for a moment,
    // either to hand over or to become the instance.
    const QDeadlineTimer deadline(5 * ApplicationInstanceChannel::timeoutMilliseconds);
    while (!channel.listen()) {
        switch (handOff(socketPath, ownMessages)) {
        case ApplicationInstanceChannel::Delivery::delivered:
            return 0;
        case ApplicationInstanceChannel::Delivery::refused:
            std::fprintf(stderr, "qorvel: the running instance refused the request\n");
            return 1;
        case ApplicationInstanceChannel::Delivery::noInstance:
            break;
        }
        if (deadline.hasExpired()) {
            std::fprintf(stderr, "qorvel: the running instance did not answer\n");
            return 1;
        }
        QThread::msleep(50);
    }

    dependencies.splash.show();
    AppDelegate delegate(std::move(dependencies));

    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &delegate, [&delegate](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            delegate.applicationDidBecomeActive();
    });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, [&delegate] { delegate.applicationWillTerminate(); });
    QuitGate quitGate(delegate);
    app.installEventFilter(&quitGate);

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
