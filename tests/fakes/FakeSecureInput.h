#pragma once

#include "platform/SecureInput.h"

namespace qorvel::test {

class FakeSecureInput final : public SecureInput {
public:
    bool active = false;
    bool isActive() override { return active; }
};

} // namespace qorvel::test
