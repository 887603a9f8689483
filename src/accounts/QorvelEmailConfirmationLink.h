#pragma once

#include <QString>
#include <QUrl>

namespace qorvel {

// The link of the confirmation e-mail that brings the user back to the application.
namespace QorvelEmailConfirmationLink {

// Scheme and host compared in lower case ("<expectedScheme>://email-confirmed"), path empty or "/",
// no user or password; query and fragment are not examined.
bool isExpectedCallback(const QUrl &url, const QString &expectedScheme);

} // namespace QorvelEmailConfirmationLink

} // namespace qorvel
