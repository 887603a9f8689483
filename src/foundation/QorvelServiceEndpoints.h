#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace qorvel {

class UserDefaults;

// Where the service lives for the running build: production and test builds use the built-in
// production endpoint and derive the others from it; the VPS build takes them from its Info.plist.
// Every member reads the bundle afresh; nothing is cached. The cloud service exposes these as its own
// endpoint members.
namespace QorvelServiceEndpoints {

// The correction endpoint as text; empty in a VPS build without one.
QString endpoint();
// The endpoint cannot be changed at run time: the value is discarded, and outside the VPS build the
// legacy override is removed from the preferences.
void setEndpoint(const QString &value, UserDefaults &defaults);

std::optional<QUrl> endpointURL();
std::optional<QUrl> authURL();
std::optional<QUrl> healthURL();
std::optional<QUrl> checkoutURL();

// Sent as "X-Qorvel-Version", e.g. "1.4 (27)".
QString clientVersion();

bool isConfigured();

// Records in the preferences whether a correction endpoint is available.
void saveConfiguration(const QString &endpoint, UserDefaults &defaults);

// The built-in production correction endpoint.
QString productionEndpoint();

} // namespace QorvelServiceEndpoints

} // namespace qorvel
