#pragma once

#include "platform/UpdateFeed.h"

#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <optional>

namespace qorvel {

// The release feed read over https with its own network access manager: no redirect is followed,
// TLS is always verified, the answer is bounded in size and time, and every item is checked by
// SparkleAppcast before it counts.
class SparkleAppcastFeed final : public UpdateFeed {
public:
    static constexpr qint64 maximumFeedBytes = 2 * 1024 * 1024;
    static constexpr int transferTimeoutMilliseconds = 30000;

    // `tls`: the TLS settings of the requests (tests trust their own authority through it; it never
    // turns verification off).
    SparkleAppcastFeed(QUrl feedURL, QString publicKey, std::optional<QSslConfiguration> tls = std::nullopt);

    QCoro::Task<UpdateFeedReport> read(CancelToken token = {}) override;

    // An absolute https URL with a host and no user information.
    static bool isAcceptableFeedURL(const QUrl &url);

private:
    QUrl m_feedURL;
    QString m_publicKey;
    std::optional<QSslConfiguration> m_tls;
    QNetworkAccessManager m_network;
};

} // namespace qorvel
