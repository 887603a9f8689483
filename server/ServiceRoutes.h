#pragma once

#include "server/routing/Router.h"

namespace qorvel::server {

class ServiceParts;

// The route table of the service: every path, every action of the authentication endpoint, and the
// part that answers it.
void addServiceRoutes(Router &router, ServiceParts &parts);

} // namespace qorvel::server
