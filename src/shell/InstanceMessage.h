#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace qorvel {

// What a second start of the application tells the running one: open again, or open a URL of the
// application's own schemes. One line of UTF-8 text per connection.
struct InstanceMessage {
    enum class Kind { reopen, openURL };

    // A message is refused beyond this size, whatever it holds.
    static constexpr qsizetype maximumBytes = 8192;

    Kind kind = Kind::reopen;
    QString url;

    bool operator==(const InstanceMessage &) const = default;

    static InstanceMessage reopen() { return {Kind::reopen, {}}; }
    // None unless `text` may be forwarded.
    static std::optional<InstanceMessage> openURL(const QString &text);

    QByteArray encode() const;
    // The message in `bytes` (one whole line); none when it is too long, not UTF-8, holds control
    // characters, is of an unknown kind or carries a URL that may not be forwarded.
    static std::optional<InstanceMessage> decode(const QByteArray &bytes);

    // Only absolute URLs of either build's link scheme travel between instances.
    static bool isForwardableURL(const QString &text);
};

} // namespace qorvel
