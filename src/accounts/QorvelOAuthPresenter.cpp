#include "accounts/QorvelOAuthPresenter.h"

#include "accounts/QorvelOAuthPKCE.h"
#include "accounts/QorvelVPSOAuthCallback.h"
#include "foundation/QorvelAppEnvironment.h"

#include <utility>

namespace qorvel {

QorvelOAuthPresenter::QorvelOAuthPresenter(QObject *parent) : QObject(parent) {}

QorvelOAuthPresenter &QorvelOAuthPresenter::shared()
{
    static QorvelOAuthPresenter *instance = new QorvelOAuthPresenter;
    return *instance;
}

bool QorvelOAuthPresenter::handleCallback(const QUrl &url)
{
    if (!m_pendingCompletion)
        return false;
    // A refused URL leaves the sign-in waiting for the right one, the user or its time-out.
    if (!isBuildCallback(url, QorvelAppEnvironment::current()))
        return false;
    const auto completion = std::exchange(m_pendingCompletion, {});
    completion(url);
    return true;
}

bool QorvelOAuthPresenter::isBuildCallback(const QUrl &url, const QorvelRuntimeConfiguration &configuration)
{
    if (configuration.isVPSBuild())
        return QorvelVPSOAuth::isExpectedCallback(url);
    return QorvelOAuthPKCE::isExpectedCallback(url, QStringLiteral("qorvel"));
}

} // namespace qorvel
