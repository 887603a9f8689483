#pragma once

#include "cloud/CorrectionRequestIdentity.h"
#include "cloud/QorvelCloudAccount.h"
#include "model/CorrectionPipelineConfiguration.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace qorvel {

// The correction endpoint's bodies and the response headers the client reads. Replies are decoded
// by what they promise: a success body strictly, an error body leniently, an account body strictly.
namespace QorvelCorrectionWire {

struct CorrectionRequest {
    QString text;
    CorrectionPipelineConfiguration configuration;
    CorrectionRequestIdentity identity;

    // One JSON object of strings, keys in a fixed order, so every send of a call is byte-identical.
    // Every request asks for the mode "cloud_fast"; the language is left out (not sent as null) when
    // the service is to detect it.
    QByteArray encode() const;
};

struct RoutingResponse {
    QString requestedSpeed;
    QString usedSpeed;
    QString billingSpeed;
};

struct Billing {
    double chargedCredits = 0;
    double balanceCredits = 0;
    std::optional<double> reservedCredits;
    std::optional<double> availableCredits;
};

struct CorrectionResponse {
    QString correction;
    std::optional<QString> language;
    std::optional<RoutingResponse> routing;
    std::optional<Billing> billing;
};

struct CreditErrorResponse {
    std::optional<QString> error;
    std::optional<double> availableCredits;
    std::optional<double> requiredCredits;
};

// None when the body breaks its rules (the whole reply is then undecodable).
std::optional<CorrectionResponse> decodeCorrectionResponse(const QByteArray &body);
// Whether a correction of `sent` can be pasted as text: no NUL, no other C0 control character than
// tab and line feed unless `sent` has it too, and no length out of all proportion to `sent` (more
// than ten times its length plus 1000 UTF-16 units). A reply that breaks this is invalid.
bool isPlausibleCorrection(const QString &correction, const QString &sent);
// The most bytes a reply to a correction of `sent` is read for: its longest plausible correction
// with every unit escaped ("\uXXXX"), and room for the rest of the record. Past it the reply is
// not read on.
qint64 maximumReplyBytes(const QString &sent);
// None when the body is not an object or a key has the wrong type: it is then ignored as a whole.
std::optional<CreditErrorResponse> decodeCreditError(const QByteArray &body);
// None unless all three numbers are there.
std::optional<QorvelCloudAccount> decodeAccount(const QByteArray &body);

// "Retry-After" as whole seconds: unsigned for polls and safe retries, signed for 429. Any other
// text (a fraction, an HTTP date, an empty value) counts as absent.
std::optional<qint64> unsignedSeconds(const QByteArray &value);
std::optional<qint64> signedSeconds(const QByteArray &value);
// "X-Qorvel-Retry-Safe" allows a retry only when it is exactly "1".
bool isRetrySafe(const QByteArray &value);

} // namespace QorvelCorrectionWire

} // namespace qorvel
