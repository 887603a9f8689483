#pragma once

#include "core/CancelToken.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <exception>
#include <optional>

namespace qorvel {

// One release the feed offers, whose signature held.
struct UpdateFeedItem {
    // Compared with the running build's CFBundleVersion.
    QString version;
    // Shown to the user: the short version string, else `version`.
    QString displayVersion;
    // The https page that offers the release (the item's link, else its archive).
    QUrl pageURL;

    bool operator==(const UpdateFeedItem &) const = default;
};

// What one reading of the feed found.
struct UpdateFeedReport {
    // The newest release whose signature held; empty when none did.
    std::optional<UpdateFeedItem> newest;
    // Releases refused for a missing or bad signature or an unsafe address, and the newest version
    // any of them claimed, so a refused newer release is not taken for "up to date".
    int refusedItems = 0;
    QString newestRefusedVersion;
};

class UpdateFeedError : public std::exception {
public:
    enum class Kind {
        insecureFeedURL,  // not an https URL
        invalidPublicKey, // not a base64 32-byte Ed25519 key
        network,          // no answer, a TLS failure, a time-out or a redirect
        httpStatus,       // an answer other than 200
        tooLarge,         // more than the feed may hold
        malformed,        // not an RSS feed that can be read
    };
    explicit UpdateFeedError(Kind kind, int httpStatus = 0) : m_kind(kind), m_status(httpStatus) {}
    Kind kind() const { return m_kind; }
    int httpStatus() const { return m_status; }
    const char *what() const noexcept override;

private:
    Kind m_kind;
    int m_status;
};

inline const char *UpdateFeedError::what() const noexcept
{
    switch (m_kind) {
    case Kind::insecureFeedURL: return "feed URL is not https";
    case Kind::invalidPublicKey: return "public key is not a base64 Ed25519 key";
    case Kind::network: return "feed could not be fetched";
    case Kind::httpStatus: return "feed answered with an unexpected status";
    case Kind::tooLarge: return "feed is too large";
    case Kind::malformed: return "feed is malformed";
    }
    return "feed error";
}

// The release feed (appcast) of the application: read, checked and summed up; nothing is installed.
class UpdateFeed {
public:
    virtual ~UpdateFeed() = default;
    // Throws UpdateFeedError, or CancellationError when `token` is cancelled.
    virtual QCoro::Task<UpdateFeedReport> read(CancelToken token = {}) = 0;
};

} // namespace qorvel
