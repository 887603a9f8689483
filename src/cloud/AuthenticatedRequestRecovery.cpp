#include "cloud/AuthenticatedRequestRecovery.h"

#include "accounts/QorvelAuthService.h"

#include <QPointer>

namespace qorvel {

namespace {
void setAuthorization(HttpRequest &request, const QString &value)
{
    for (auto it = request.headers.begin(); it != request.headers.end();) {
        if (it->first.compare("Authorization", Qt::CaseInsensitive) == 0)
            it = request.headers.erase(it);
        else
            ++it;
    }
    request.headers.append(qMakePair(QByteArray("Authorization"), value.toUtf8()));
}
void checkAfterSuspension(const QPointer<QorvelAuthService> &auth, const CancelToken &token)
{
    token.throwIfCancelled();
    if (!auth)
        throw CancellationError();
}
} // namespace

QCoro::Task<RecoveredResponse> performRecoverableRequest(QorvelAuthService &authService, HttpRequest request,
                                                         std::function<QCoro::Task<HttpResponse>(HttpRequest)> send,
                                                         CancelToken token)
{
    // The account service may sign out, sign in or renew during any suspension below.
    QPointer<QorvelAuthService> auth(&authService);

    token.throwIfCancelled();
    const QString authorization = QString::fromUtf8(request.header("Authorization"));
    if (authorization.isEmpty() || !auth->isCurrentAuthorization(authorization))
        throw CancellationError();
    const QUuid generation = auth->loginGeneration();

    HttpResponse first = co_await send(request);
    checkAfterSuspension(auth, token);
    if (auth->loginGeneration() != generation)
        throw CancellationError();
    if (first.status != 401)
        co_return RecoveredResponse{std::move(first), authorization};

    const std::optional<QString> renewed = co_await auth->authorizationAfterRejection(authorization);
    checkAfterSuspension(auth, token);
    if (auth->loginGeneration() != generation) {
        // Signed out meanwhile: the caller sees the 401 it got, so it can say so.
        if (!auth->session())
            co_return RecoveredResponse{std::move(first), authorization};
        throw CancellationError();
    }
    if (!renewed)
        throw AuthenticatedRequestRecoveryError();

    HttpRequest resend = request;
    setAuthorization(resend, *renewed);
    HttpResponse second = co_await send(resend);
    checkAfterSuspension(auth, token);
    if (auth->loginGeneration() != generation)
        throw CancellationError();
    if (second.status == 401)
        auth->invalidateSessionIfUnauthorized(*renewed);
    co_return RecoveredResponse{std::move(second), *renewed};
}

} // namespace qorvel
