#pragma once

#include "foundation/HttpTransport.h"

#include <QLoggingCategory>

#include <memory>

namespace qorvel {

// The HTTPS transport of the running build: Qt's network stack on the system's sleeper, trusting
// what the bundle names beside the system's certificate authorities (the local service's CA). A
// certificate that cannot be read is logged under `log`, and the transport is made without it.
std::unique_ptr<HttpTransport> makeBundleHttpTransport(const QLoggingCategory &log);

} // namespace qorvel
