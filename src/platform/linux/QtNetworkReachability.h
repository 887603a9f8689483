#pragma once

#include "platform/Reachability.h"

namespace qorvel {

// Reachability from QNetworkInformation (NetworkManager on most desktops). Only "online" counts as
// a usable path; a backend that does not know yet reports nothing.
class QtNetworkReachability final : public Reachability {
    Q_OBJECT
public:
    using Reachability::Reachability;
    bool start() override;

private:
    bool m_started = false;
};

} // namespace qorvel
