#include "foundation/SparkleAppcastFeed.h"

#include "core/Logging.h"
#include "core/Sleeper.h"
#include "foundation/SparkleAppcast.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QScopeGuard>

#include <memory>

namespace qorvel {

SparkleAppcastFeed::SparkleAppcastFeed(QUrl feedURL, QString publicKey, std::optional<QSslConfiguration> tls)
    : m_feedURL(std::move(feedURL))
    , m_publicKey(std::move(publicKey))
    , m_tls(std::move(tls))
{
    m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

bool SparkleAppcastFeed::isAcceptableFeedURL(const QUrl &url)
{
    return url.isValid() && url.scheme() == u"https" && !url.host().isEmpty() && url.userInfo().isEmpty();
}

QCoro::Task<UpdateFeedReport> SparkleAppcastFeed::read(CancelToken token)
{
    token.throwIfCancelled();
    if (!isAcceptableFeedURL(m_feedURL))
        throw UpdateFeedError(UpdateFeedError::Kind::insecureFeedURL);
    const auto publicKey = SparkleAppcast::decodePublicKey(m_publicKey);
    if (!publicKey)
        throw UpdateFeedError(UpdateFeedError::Kind::invalidPublicKey);

    QNetworkRequest request(m_feedURL);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(transferTimeoutMilliseconds);
    // No cookies kept or sent.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setRawHeader("Accept", "application/rss+xml, application/xml, text/xml");
    if (m_tls)
        request.setSslConfiguration(*m_tls);

    QNetworkReply *reply = m_network.get(request);
    const QPointer<QNetworkReply> guard(reply);
    // Released on the event loop, never from the coroutine its signal resumes.
    const auto release = qScopeGuard([guard] {
        if (guard) {
            guard->disconnect();
            guard->abort();
            guard->deleteLater();
        }
    });
    auto tooLarge = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, tooLarge](qint64 received, qint64 total) {
        if (received > maximumFeedBytes || total > maximumFeedBytes) {
            *tooLarge = true;
            reply->abort();
        }
    });
    detail::Waker waker;
    QObject::connect(reply, &QNetworkReply::finished, &waker, [&waker] { waker.wake(); });
    // The access manager takes its replies with it when it goes.
    QObject::connect(reply, &QObject::destroyed, &waker, [&waker] { waker.wake(); });
    token.onCancel(reply, [reply] { reply->abort(); });
    co_await detail::waitForWake(waker, token);

    if (!guard)
        throw UpdateFeedError(UpdateFeedError::Kind::network);
    if (*tooLarge)
        throw UpdateFeedError(UpdateFeedError::Kind::tooLarge);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError && status == 0) {
        qCWarning(logCategory("Updater")) << "Update feed could not be fetched:" << reply->error();
        throw UpdateFeedError(UpdateFeedError::Kind::network);
    }
    if (status != 200) {
        // Redirects are refused like any other unexpected status.
        qCWarning(logCategory("Updater")) << "Update feed answered with status" << status;
        throw UpdateFeedError(UpdateFeedError::Kind::httpStatus, status);
    }
    const QByteArray body = reply->read(maximumFeedBytes + 1);
    if (body.size() > maximumFeedBytes)
        throw UpdateFeedError(UpdateFeedError::Kind::tooLarge);

    const UpdateFeedReport report = SparkleAppcast::evaluate(SparkleAppcast::parse(body), *publicKey);
    if (report.refusedItems > 0)
        qCWarning(logCategory("Updater")) << "Update feed items refused for a missing or bad signature or an unsafe address:"
                                          << report.refusedItems;
    co_return report;
}

} // namespace qorvel
