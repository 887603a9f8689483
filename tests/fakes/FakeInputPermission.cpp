#include "FakeInputPermission.h"

namespace qorvel::test {

bool FakeInputPermission::requestTrust()
{
    ++requests;
    const bool wasGranted = currentBlocker == InputPermissionBlocker::none;
    if (onRequest)
        onRequest();
    if (grantsOnRequest)
        setGranted(true);
    return wasGranted;
}

} // namespace qorvel::test
