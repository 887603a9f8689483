#pragma once

#include <QLoggingCategory>

namespace qorvel {

// The logging category "<bundle identifier>.<category>", made once per name.
// No token, password, recovery key, code, callback URL, checkout page URL or user text is logged.
const QLoggingCategory &logCategory(const char *category);

} // namespace qorvel
