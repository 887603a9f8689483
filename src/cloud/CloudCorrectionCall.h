#pragma once

#include "cloud/CloudServiceDependencies.h"
#include "cloud/CorrectionSendLoop.h"
#include "cloud/QorvelCorrectionWire.h"
#include "cloud/UnansweredCorrectionRequests.h"
#include "core/CancelToken.h"
#include "model/CorrectionPipelineConfiguration.h"
#include "model/QorvelCorrectionResult.h"

#include <QCoroTask>
#include <QObject>
#include <QUuid>

#include <exception>
#include <functional>
#include <optional>

namespace qorvel {

class CloudAccountState;
struct CorrectionCallTimings;
class QorvelCloudError;

// One correction request from the cloud client: its authorization, its sends within the deadline,
// the meaning of its reply, and what the reply changes in the published cloud state. Main thread only.
class CloudCorrectionCall : public QObject {
    Q_OBJECT
public:
    static constexpr double correctionDeadlineSeconds = 40;

    CloudCorrectionCall(const CloudServiceDependencies &dependencies, CloudAccountState &state,
                        QObject *parent = nullptr);

    // None: no endpoint (the message says so) or a text of only whitespace. Throws QorvelCloudError,
    // NetworkError, DecodingError or CancellationError (also when the login changed while the request
    // was out).
    QCoro::Task<std::optional<QorvelCorrectionResult>>
    correctText(QString text, CorrectionPipelineConfiguration configuration, CancelToken token);

    // Retries (polls excluded) of the last correction request's send loop.
    int lastCorrectionRetries() const { return m_sendLoop.lastRetries(); }

private:
    std::optional<QorvelCorrectionResult> handleReply(const HttpResponse &reply, const QString &authorization,
                                                      const QString &sent, CloudCorrectionModel cloudModel,
                                                      CorrectionLanguage language, double requestStart,
                                                      const QUuid &correlation, CorrectionCallTimings &timings);
    // Publishes the failure's sentence, and what the failure says of the balance, while
    // `authorization` is still the session's; then throws it.
    [[noreturn]] void failReply(const QorvelCloudError &error, const QString &authorization,
                                const std::optional<QorvelCorrectionWire::CreditErrorResponse> &errorBody);
    // The balance a refused correction leaves: the available credits the refusal names (else the known
    // ones, else none), over the known balance and reservation. Returns the available credits.
    double showCreditBlock(const std::optional<QorvelCorrectionWire::CreditErrorResponse> &errorBody);
    // Keeps the identity of a request that ended with `error` for the next request of the same
    // correction, when the error leaves it unknown whether the service corrected (and charged) it,
    // and the sign-in it was sent under (`login`) still holds.
    void keepIfUnanswered(const std::exception_ptr &error, const QUuid &login, const QString &userId,
                          const QString &text, const CorrectionPipelineConfiguration &configuration,
                          const CorrectionRequestIdentity &identity);
    // Forgets the kept identities, recovery keys included, once the sign-in they were sent under has
    // ended (sign-out, account deletion, a rejected session, another sign-in).
    void sessionChanged();
    void recordSample(const CorrectionCallTimings &timings, bool succeeded) const;
    void applyIfCurrent(const QString &authorization, const std::function<void()> &mutation);
    void record(QorvelDiagnosticEvent event, const std::optional<QUuid> &correlation,
                const std::optional<QorvelDiagnosticDetails> &details) const;
    double uptime() const;

    const CloudServiceDependencies &m_dependencies;
    CloudAccountState &m_state;
    CorrectionSendLoop m_sendLoop;
    // Asking again for a correction that got no answer repeats its request, which is charged once.
    UnansweredCorrectionRequests m_unanswered;
    // The sign-in whose requests `m_unanswered` holds.
    QUuid m_unansweredLogin;
};

} // namespace qorvel
