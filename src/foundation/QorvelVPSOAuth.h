#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace qorvel {

// Settings of the test backend's browser sign-in.
namespace QorvelVPSOAuth {

// The Info.plist string under `key` as a URL, kept only when it is https with a host and carries no
// credentials, query or fragment (a port and a path are kept).
std::optional<QUrl> configuredURL(const QString &key);

} // namespace QorvelVPSOAuth

} // namespace qorvel
