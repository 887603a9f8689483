#include "accounts/QorvelOAuthPresenter.h"

#include "accounts/QorvelOAuthPKCE.h"
#include "accounts/QorvelVPSOAuthCallback.h"
#include "core/Sleeper.h"
#include "platform/UrlOpener.h"

#include <QApplication>

namespace qorvel {

struct QorvelOAuthPresenter::Flow {
    detail::Waker waker;
    std::optional<QUrl> url;
    QorvelOAuthError::Case error = QorvelOAuthError::Case::cancelled;
    CancelToken timeout;
    QPointer<QWidget> returnWindow;
};

QorvelOAuthPresenter::QorvelOAuthPresenter(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_dependencies(std::move(dependencies))
{
}

QorvelOAuthPresenter::~QorvelOAuthPresenter()
{
    if (m_flow)
        finish(m_flow, std::nullopt, QorvelOAuthError::Case::cancelled);
}

QWidget *QorvelOAuthPresenter::visibleApplicationWindow()
{
    const auto isOrdinary = [](QWidget *window) {
        if (!window || !window->isWindow() || !window->isVisible())
            return false;
        const Qt::WindowType type = window->windowType();
        return type == Qt::Window || type == Qt::Dialog;
    };
    if (QWidget *active = QApplication::activeWindow(); isOrdinary(active))
        return active;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (isOrdinary(window))
            return window;
    }
    return nullptr;
}

QWidget *QorvelOAuthPresenter::returnWindow() const
{
    return m_flow ? m_flow->returnWindow.data() : nullptr;
}

QCoro::Task<QUrl> QorvelOAuthPresenter::authenticate(QUrl url, QString callbackURLScheme, CancelToken token)
{
    using Case = QorvelOAuthError::Case;
    if (m_flow)
        throw QorvelOAuthError(Case::browserUnavailable);
    const QorvelRuntimeConfiguration configuration =
        m_dependencies.configuration ? m_dependencies.configuration() : QorvelRuntimeConfiguration{};
    if (callbackURLScheme != configuration.linkScheme())
        throw QorvelOAuthError(Case::browserUnavailable);

    auto flow = std::make_shared<Flow>();
    m_flow = flow;
    Q_EMIT isWaitingChanged();
    QPointer<QorvelOAuthPresenter> self(this);
    endWhenCancelled(token, flow);

    QWidget *window = m_flow == flow && m_dependencies.returnWindow ? m_dependencies.returnWindow() : nullptr;
    if (m_flow == flow) {
        if (!window) {
            finish(flow, std::nullopt, Case::browserUnavailable);
        } else if (!m_dependencies.browser || !m_dependencies.browser->open(url)) {
            finish(flow, std::nullopt, Case::browserUnavailable);
        } else if (m_flow == flow) {
            flow->returnWindow = window;
            if (m_dependencies.sleeper)
                runTimeout(self, flow, *m_dependencies.sleeper);
        }
    }

    co_await detail::waitForWake(flow->waker, CancelToken());
    if (flow->url)
        co_return *flow->url;
    throw QorvelOAuthError(flow->error);
}

// Kept out of the coroutine: GCC 12 can lose what a lambda made inside one captures.
void QorvelOAuthPresenter::endWhenCancelled(const CancelToken &token, const std::shared_ptr<Flow> &flow)
{
    token.onCancel(&flow->waker, [self = QPointer<QorvelOAuthPresenter>(this), weakFlow = std::weak_ptr<Flow>(flow)] {
        if (self)
            self->finish(weakFlow.lock(), std::nullopt, QorvelOAuthError::Case::cancelled);
    });
}

QCoro::Task<void> QorvelOAuthPresenter::runTimeout(QPointer<QorvelOAuthPresenter> self, std::shared_ptr<Flow> flow,
                                                   Sleeper &sleeper)
{
    try {
        co_await sleeper.sleep(timeoutSeconds, flow->timeout);
    } catch (const CancellationError &) {
        co_return;
    }
    if (self)
        self->finish(flow, std::nullopt, QorvelOAuthError::Case::cancelled);
}

bool QorvelOAuthPresenter::handleCallback(const QUrl &url)
{
    if (!m_flow)
        return false;
    const QorvelRuntimeConfiguration configuration =
        m_dependencies.configuration ? m_dependencies.configuration() : QorvelRuntimeConfiguration{};
    // A refused URL leaves the flow waiting for the right one, the user or its time-out.
    if (!isBuildCallback(url, configuration))
        return false;
    const QPointer<QWidget> window = m_flow->returnWindow;
    finish(m_flow, url, QorvelOAuthError::Case::cancelled);
    // Back from the browser to the window that started the flow, while it is still open.
    if (window && window->isVisible()) {
        window->raise();
        window->activateWindow();
    }
    return true;
}

void QorvelOAuthPresenter::cancel()
{
    if (m_flow)
        finish(m_flow, std::nullopt, QorvelOAuthError::Case::cancelled);
}

void QorvelOAuthPresenter::finish(const std::shared_ptr<Flow> &flow, std::optional<QUrl> url,
                                  QorvelOAuthError::Case error)
{
    // Only the first ending of the waiting flow counts.
    if (!flow || m_flow != flow)
        return;
    const std::shared_ptr<Flow> ended = std::exchange(m_flow, {});
    ended->timeout.cancel();
    ended->url = std::move(url);
    ended->error = error;
    ended->returnWindow.clear();
    ended->waker.wake();
    Q_EMIT isWaitingChanged();
}

bool QorvelOAuthPresenter::isBuildCallback(const QUrl &url, const QorvelRuntimeConfiguration &configuration)
{
    if (configuration.isVPSBuild())
        return QorvelVPSOAuth::isExpectedCallback(url);
    return QorvelOAuthPKCE::isExpectedCallback(url, configuration.linkScheme());
}

} // namespace qorvel
