#pragma once

#include "platform/InputPermission.h"

#include <functional>

namespace qorvel::test {

// Answers as scripted and counts what it was asked.
class FakeInputPermission final : public InputPermission {
public:
    explicit FakeInputPermission(bool granted = false) { setGranted(granted); }

    InputPermissionBlocker blocker() override
    {
        ++reads;
        return currentBlocker;
    }
    bool requestTrust() override;
    bool openSettings() override
    {
        ++settingsOpened;
        return opensSettings;
    }

    void startWatching() override { ++watchStarts; }

    void setGranted(bool granted)
    {
        currentBlocker = granted ? InputPermissionBlocker::none : InputPermissionBlocker::accessibilityDisabled;
    }
    // The user flips the session's switch: the change is announced, as the session does.
    void switchTo(bool granted)
    {
        setGranted(granted);
        Q_EMIT changed();
    }

    InputPermissionBlocker currentBlocker = InputPermissionBlocker::accessibilityDisabled;
    bool grantsOnRequest = false; // the user accepts at once
    bool opensSettings = true;
    std::function<void()> onRequest; // runs inside requestTrust, before any grant

    int reads = 0;
    int requests = 0;
    int settingsOpened = 0;
    int watchStarts = 0;
};

} // namespace qorvel::test
