#pragma once

#include "cloud/QorvelCorrectionWire.h"
#include "foundation/HttpTransport.h"
#include "model/CloudCorrectionModel.h"
#include "model/QorvelCloudError.h"
#include "model/QorvelCorrectionResult.h"

#include <optional>

namespace qorvel {

// What a reply of the correction endpoint means for the call: the error a failed reply throws, and
// the result a readable one returns.
namespace CorrectionReply {

// The error body of the statuses whose body can say more than the status (400, 402, 422, 503); none
// for the others, or when the body breaks its rules.
std::optional<QorvelCorrectionWire::CreditErrorResponse> errorBody(const HttpResponse &reply);

// The one table from a reply other than 200 to its error, by status, the body refining it:
//   400, 422 refusing the requested language      languageUnavailable
//   402 with an error body                        insufficientCredits
//   429                                           temporarilyBusy, with "Retry-After" when it can be told
//   503 refusing admission                        admissionUnavailable
//   any other (401, and the above without body)   httpError(status)
QorvelCloudError error(const HttpResponse &reply, const std::optional<QorvelCorrectionWire::CreditErrorResponse> &body);

// The result of a decoded reply to a request for `requested`: the routing only when its three speeds
// are known and the used one is the billed one; the models used are the routing's, none when its report
// could not be read, or the requested one when the reply carried none.
QorvelCorrectionResult result(const QorvelCorrectionWire::CorrectionResponse &decoded, CloudCorrectionModel requested);

} // namespace CorrectionReply

} // namespace qorvel
