#pragma once

#include "foundation/QorvelRuntimeConfiguration.h"

#include <QObject>
#include <QUrl>

#include <functional>

namespace qorvel {

// The one presenter of browser sign-ins. It hands the waiting sign-in the callback URL that ends it.
// Main thread only.
class QorvelOAuthPresenter : public QObject {
    Q_OBJECT
public:
    explicit QorvelOAuthPresenter(QObject *parent = nullptr);
    static QorvelOAuthPresenter &shared();

    // A URL opened with the application's scheme. False, with no effect, when no sign-in waits or the
    // URL is not the build's callback; otherwise the waiting sign-in completes with it.
    bool handleCallback(const QUrl &url);

    // The callback rule of the given build: the test backend's in the VPS build, else PKCE with
    // "qorvel".
    static bool isBuildCallback(const QUrl &url, const QorvelRuntimeConfiguration &configuration);

private:
    // Set while a browser sign-in waits for its callback.
    std::function<void(const QUrl &)> m_pendingCompletion;
};

} // namespace qorvel
