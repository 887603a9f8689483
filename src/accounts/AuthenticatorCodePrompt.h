#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace qorvel {

// The modal prompt for a fresh authenticator code before a deletion goes through.
namespace AuthenticatorCodePrompt {

inline constexpr const char *dialogName = "authenticatorCodeDialog";
inline constexpr const char *fieldName = "authenticatorCodeField";
inline constexpr const char *verifyButtonName = "authenticatorVerifyButton";
inline constexpr const char *cancelButtonName = "authenticatorCancelButton";
inline constexpr const char *invalidAlertName = "invalidAuthenticatorCodeAlert";

// Asks until the user gives six digits (returned without surrounding whitespace) or cancels (none).
// An invalid entry is answered by a warning, then a new, empty prompt.
QCoro::Task<std::optional<QString>> request(QWidget *parent);

} // namespace AuthenticatorCodePrompt

} // namespace qorvel
