#pragma once

#include "platform/KeystrokePoster.h"

#include <QStringList>

#include <functional>

namespace qorvel::test {

// Records every injection; held modifiers and the outcome are scripted. `onPost` lets a test play
// the target application's reaction.
class FakeKeystrokePoster final : public KeystrokePoster {
public:
    QList<uint16_t> held;
    // When set, answers instead of `held` (e.g. a key released after some time).
    std::function<QList<uint16_t>()> heldNow;
    bool succeeds = true;
    QList<QList<SyntheticKeyEvent>> posts;
    int heldQueries = 0;
    std::function<void(const QList<SyntheticKeyEvent> &)> onPost;
    // Keys the user typed, as the poster counts them.
    quint64 userPresses = 0;

    QList<uint16_t> heldModifierKeys() override { ++heldQueries; return heldNow ? heldNow() : held; }
    bool post(const QList<SyntheticKeyEvent> &events) override
    {
        posts.append(events);
        if (onPost)
            onPost(events);
        return succeeds;
    }
    quint64 userKeyPresses() override { return userPresses; }
    // Clicks of the user's, as the poster counts them.
    quint64 pointerPresses = 0;
    quint64 userPointerPresses() override { return pointerPresses; }
    // A key of the user's held down (not excused), and how often the keys down were excused: the
    // key held then is no longer the user acting.
    bool keyHeld = false;
    int excusals = 0;
    bool userKeyHeld() override { return keyHeld; }
    void excuseKeysDown() override
    {
        ++excusals;
        keyHeld = false;
    }
    // Texts typed, and the application's reaction to each.
    QStringList typed;
    std::function<void(const QString &)> onType;
    bool typeText(const QString &text, std::optional<quint64> seenUserKeyPresses) override
    {
        if (!succeeds || (seenUserKeyPresses && *seenUserKeyPresses != userPresses))
            return false;
        typed.append(text);
        if (onType)
            onType(text);
        return true;
    }
};

} // namespace qorvel::test
