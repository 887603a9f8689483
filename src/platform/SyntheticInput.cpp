#include "platform/SyntheticInput.h"

#include <map>

namespace qorvel {

namespace {
// Main thread only.
int depth = 0;
int nextHandle = 1;
std::map<int, std::function<void()>> &hooks()
{
    static std::map<int, std::function<void()>> registered;
    return registered;
}
} // namespace

bool SyntheticInput::isActive() { return depth > 0; }

SyntheticInput::Scope::Scope() { ++depth; }

SyntheticInput::Scope::~Scope()
{
    if (depth == 1) {
        const auto current = hooks(); // a hook may unregister itself
        for (const auto &[handle, hook] : current)
            hook();
    }
    --depth;
}

int SyntheticInput::addDrainHook(std::function<void()> hook)
{
    const int handle = nextHandle++;
    hooks().emplace(handle, std::move(hook));
    return handle;
}

void SyntheticInput::removeDrainHook(int handle) { hooks().erase(handle); }

} // namespace qorvel
