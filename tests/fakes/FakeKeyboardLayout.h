#pragma once

#include "platform/KeyboardLayout.h"

namespace qorvel::test {

// Answers with the scripted layouts and counts the reads.
class FakeKeyboardLayout final : public KeyboardLayout {
public:
    std::optional<KeyboardLayoutData> current;
    std::optional<KeyboardLayoutData> asciiCapable;
    std::optional<QString> identifier;
    int currentReads = 0;
    int asciiCapableReads = 0;

    std::optional<KeyboardLayoutData> currentLayout() override { ++currentReads; return current; }
    std::optional<KeyboardLayoutData> asciiCapableLayout() override { ++asciiCapableReads; return asciiCapable; }
    std::optional<QString> currentIdentifier() override { return identifier; }
};

} // namespace qorvel::test
