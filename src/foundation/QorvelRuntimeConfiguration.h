#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace qorvel {

// Describes the running build: production, a test build, or the VPS build that talks to the private
// test backend. Read afresh from the bundle by `QorvelAppEnvironment::current()` on every use.
struct QorvelRuntimeConfiguration {
    QString bundleIdentifier;
    // "production", "test" or "vps"; anything else behaves as "production".
    QString buildChannel;
    // Only "supabase" means something of its own; every other value selects the prototype sign-in.
    QString vpsAuthBackend;
    bool proactiveSessionRefreshEnabled = false;

    bool operator==(const QorvelRuntimeConfiguration &) const = default;

    bool isVPSBuild() const;
    // Every VPS build is also a test build.
    bool isTestBuild() const;
    bool usesVPSPrototypeAuth() const;
    bool usesProactiveSessionRefresh() const;
    // The URL scheme of the build's links (sign-in callbacks, e-mail confirmation, forwarded URLs):
    // `vpsLinkScheme()` in the VPS build, else `productionLinkScheme()`. The bundle registers the same
    // (resources/CMakeLists.txt).
    QString linkScheme() const;

    QString applicationSupportDirectoryName() const;
    QString authSessionStorageKey() const;
    QString diagnosticsQueueLabel() const;
    QString localHistoryKeychainService() const;

    // The checkout URL: outside the VPS build derived from the correction URL; in the VPS build with
    // the "supabase" backend from the configured origin, which must be a bare https origin on the
    // allow-list. Absent whenever a rule rejects it.
    std::optional<QUrl> paymentURL(const std::optional<QUrl> &correctionURL,
                                   const std::optional<QString> &configuredOrigin, const QString &path) const;

    // Build settings.
    static QString productionBundleIdentifier();
    static QStringList paymentOriginAllowList();
    static QString productionLinkScheme() { return QStringLiteral("qorvel"); }
    static QString vpsLinkScheme() { return QStringLiteral("qorvelvps"); }
};

} // namespace qorvel
