#pragma once

#include "model/URLErrorCode.h"

#include <exception>

namespace qorvel {

// Where a request that failed in transport was going. A service on this computer (a loopback
// address) that cannot be reached is not running, which the internet has nothing to do with.
enum class NetworkEndpoint { remote, thisComputer };

// A request that failed in transport (no HTTP answer), by the URL error code the network clients
// translate Qt's transfer errors into.
class NetworkError : public std::exception {
public:
    explicit NetworkError(URLErrorCode code, NetworkEndpoint endpoint = NetworkEndpoint::remote)
        : m_code(code), m_endpoint(endpoint)
    {
    }
    URLErrorCode code() const { return m_code; }
    NetworkEndpoint endpoint() const { return m_endpoint; }
    const char *what() const noexcept override { return "network error"; }

private:
    URLErrorCode m_code;
    NetworkEndpoint m_endpoint;
};

} // namespace qorvel
