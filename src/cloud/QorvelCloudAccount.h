#pragma once

namespace qorvel {

// The account's credits as the correction service last reported them.
struct QorvelCloudAccount {
    double balanceCredits = 0;
    double reservedCredits = 0;
    double availableCredits = 0;

    bool operator==(const QorvelCloudAccount &) const = default;
};

} // namespace qorvel
