// The application as built, with a browser sign-in waiting from the start: its browser only records
// the page, and the callback reaches the presenter through the application's own URL handling (the
// single-instance channel of a second start included). Prints "waiting" once the flow waits, then
// "completed" when the expected callback ended it, and quits.
#include "accounts/QorvelOAuthPresenter.h"
#include "core/Sleeper.h"
#include "platform/UrlOpener.h"
#include "app/QorvelMain.h"

#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

class RecordingBrowser final : public qorvel::UrlOpener {
public:
    bool open(const QUrl &) override { return true; }
};

void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

QCoro::Task<void> signIn(qorvel::QorvelOAuthPresenter &presenter)
{
    try {
        const QUrl callback =
            co_await presenter.authenticate(QUrl(QStringLiteral("https://accounts.example/auth")), QStringLiteral("qorvel"));
        say(callback.query() == QLatin1String("code=handed-over") ? "completed" : "unexpected callback");
    } catch (const qorvel::QorvelOAuthError &) {
        say("failed");
    }
    QCoreApplication::exit(0);
}

} // namespace

int main(int argc, char **argv)
{
    using namespace qorvel;
    static RecordingBrowser browser;
    static QorvelOAuthPresenter *presenter = nullptr;
    static QWidget *window = nullptr;
    return QorvelApp::main(argc, argv, [](AppDelegate::Dependencies &dependencies) {
        window = new QWidget;
        window->setWindowTitle(QStringLiteral("Waiting for the browser"));
        QorvelOAuthPresenter::Dependencies d;
        d.browser = &browser;
        d.sleeper = &Sleeper::system();
        d.returnWindow = [] { return window; };
        presenter = new QorvelOAuthPresenter(d);
        dependencies.handleOAuthCallback = [](const QUrl &url) { return presenter->handleCallback(url); };
        QObject::connect(presenter, &QorvelOAuthPresenter::isWaitingChanged, [] {
            if (presenter->isWaiting())
                say("waiting");
        });
        QTimer::singleShot(0, [] {
            window->show();
            signIn(*presenter);
        });
    });
}
