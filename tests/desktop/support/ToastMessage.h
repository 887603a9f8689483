#pragma once

#include <QString>

namespace qorvel::test {

// The message of the failure the toast shows now, read over the accessibility bus as a screen reader
// would; empty when no failure is shown.
QString toastMessage();

} // namespace qorvel::test
