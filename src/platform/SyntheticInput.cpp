#include "platform/SyntheticInput.h"

namespace qorvel {

namespace {
int depth = 0; // main thread only
}

bool SyntheticInput::isActive() { return depth > 0; }
SyntheticInput::Scope::Scope() { ++depth; }
SyntheticInput::Scope::~Scope() { --depth; }

} // namespace qorvel
