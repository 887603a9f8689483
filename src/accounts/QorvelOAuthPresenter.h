#pragma once

#include "accounts/QorvelOAuthError.h"
#include "core/CancelToken.h"
#include "foundation/QorvelRuntimeConfiguration.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

namespace qorvel {

class Sleeper;
class UrlOpener;

// Runs the browser part of a sign-in or verification: opens the page in the user's browser and waits
// for the callback link that the operating system hands back through the single-instance channel.
// One flow at a time. The browser cannot be closed for the user, so the window that started the flow
// shows a Cancel of its own (`isWaiting`, `cancel()`), and a flow that nothing ends gives up after
// 300 s. Main thread only.
class QorvelOAuthPresenter : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isWaiting READ isWaiting NOTIFY isWaitingChanged)
public:
    static constexpr double timeoutSeconds = 300;

    struct Dependencies {
        UrlOpener *browser = nullptr;
        Sleeper *sleeper = nullptr;
        // The Qorvel window the user returns to after the browser; none: no flow can start.
        std::function<QWidget *()> returnWindow;
        // The build; a production build when unset.
        std::function<QorvelRuntimeConfiguration()> configuration;

        // The user's browser, real time, the visible settings or onboarding window, the running build.
        static Dependencies system();
    };

    explicit QorvelOAuthPresenter(Dependencies dependencies, QObject *parent = nullptr);
    ~QorvelOAuthPresenter() override;
    static QorvelOAuthPresenter &shared();

    // Opens `url` and returns the callback that ended the flow. Throws QorvelOAuthError: cancelled
    // (cancel(), `token`, the time-out) or browserUnavailable (a flow already waits, the scheme is not
    // the build's, no window to return to, the browser refused to open).
    QCoro::Task<QUrl> authenticate(QUrl url, QString callbackURLScheme, CancelToken token = {});

    // A URL opened with the application's scheme. False, with no effect, when no flow waits or the URL
    // is not the build's callback (the flow keeps waiting); otherwise the flow completes with it and
    // its window comes forward.
    bool handleCallback(const QUrl &url);

    // Ends the waiting flow as cancelled; nothing when none waits.
    void cancel();

    bool isWaiting() const { return m_flow != nullptr; }
    // The window the waiting flow returns to.
    QWidget *returnWindow() const;

    // The callback rule of the given build: the test backend's in the VPS build, else PKCE with the
    // build's link scheme.
    static bool isBuildCallback(const QUrl &url, const QorvelRuntimeConfiguration &configuration);
    // The active Qorvel window when it is an ordinary window, else the first visible one (panels,
    // pop-ups and splash screens do not count).
    static QWidget *visibleApplicationWindow();

Q_SIGNALS:
    void isWaitingChanged();

private:
    struct Flow;
    void finish(const std::shared_ptr<Flow> &flow, std::optional<QUrl> url, QorvelOAuthError::Case error);
    void endWhenCancelled(const CancelToken &token, const std::shared_ptr<Flow> &flow);
    static QCoro::Task<void> runTimeout(QPointer<QorvelOAuthPresenter> self, std::shared_ptr<Flow> flow, Sleeper &sleeper);

    Dependencies m_dependencies;
    std::shared_ptr<Flow> m_flow;
};

} // namespace qorvel
