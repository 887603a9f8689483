#pragma once

#include "core/CancelToken.h"
#include "foundation/HttpTransport.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>

namespace qorvel {

class QorvelAuthService;

// A 401 could not be answered: no renewed authorization came back while the same login continued.
class AuthenticatedRequestRecoveryError : public std::exception {
public:
    const char *what() const noexcept override { return "renewal unavailable"; }
};

struct RecoveredResponse {
    HttpResponse response;
    // The "Authorization" value of the request this response answers: the original, or the renewed
    // one after a resend.
    QString authorization;
};

// The one path of requests that carry the access token. Sends `request` (which already carries its
// "Authorization") through `send`; a 401 is answered by one renewal and one resend. A request whose
// authorization is no longer the signed-in session's is not sent, and a reply that arrives after the
// login changed is dropped: both end in CancellationError, like a cancelled `token`. Errors of `send`
// pass through unchanged. Main thread.
QCoro::Task<RecoveredResponse> performRecoverableRequest(QorvelAuthService &auth, HttpRequest request,
                                                         std::function<QCoro::Task<HttpResponse>(HttpRequest)> send,
                                                         CancelToken token);

} // namespace qorvel
