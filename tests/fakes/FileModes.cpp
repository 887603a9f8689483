#include "FileModes.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qorvel::test {

namespace {
constexpr int overrides[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH};
} // namespace

bool honourFileModes()
{
    if (::geteuid() != 0)
        return true;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    for (const int capability : overrides) {
        data[capability / 32].effective &= ~(1u << (capability % 32));
        data[capability / 32].inheritable &= ~(1u << (capability % 32));
    }
    return ::syscall(SYS_capset, &header, data) == 0;
}

bool honourFileModesInStartedPrograms()
{
    if (::geteuid() != 0)
        return true;
    // A program started by root gets every capability of the bounding set back.
    for (const int capability : overrides) {
        if (::prctl(PR_CAPBSET_READ, capability) == 1 && ::prctl(PR_CAPBSET_DROP, capability) != 0)
            return false;
    }
    return honourFileModes();
}

} // namespace qorvel::test
