#pragma once

// Xlib types only; include this after <X11/Xlib.h>.

#include "platform/KeystrokePoster.h"
#include "platform/linux/X11ModifierMap.h"
#include "platform/linux/X11RawInput.h"

#include <QElapsedTimer>
#include <QTimer>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;

namespace qorvel {

class X11CoreKeymap;
class X11GrabProbe;
class X11SpareKeyRecord;

// XTest on a Display of our own, so our requests never interleave with Qt's connection. The same
// connection watches the raw key stream: its own keystrokes and everyone else's arrive there in the
// server's order, which tells the user's typing apart from ours and a released modifier that the
// user let go of from one still held. Typing text, with its spare keys, is in XTestSpareKeys.cpp.
class XTestKeystrokePoster final : public KeystrokePoster {
public:
    XTestKeystrokePoster();
    ~XTestKeystrokePoster() override;

    QList<uint16_t> heldModifierKeys() override;
    quint64 userKeyPresses() override;
    quint64 userPointerPresses() override;
    UserPresses userPresses() override;
    bool userKeyHeld() override;
    void excuseKeysDown() override;
    bool post(const QList<SyntheticKeyEvent> &events) override { return postChecked(events, std::nullopt); }
    bool postUnlessUserTyped(const QList<SyntheticKeyEvent> &events, quint64 seenUserKeyPresses) override;
    bool typeText(const QString &text, std::optional<quint64> seenUserKeyPresses) override;

private:
    using Transitions = QList<std::pair<unsigned, bool>>;

    bool postChecked(const QList<SyntheticKeyEvent> &events, std::optional<quint64> seenUserKeyPresses);
    bool inject(std::optional<quint64> seenUserKeyPresses, bool typing,
                const std::function<std::optional<Transitions>(const X11ModifierMap &)> &resolve);

    // Typing and its spare keys.
    std::optional<Transitions> typingTransitions(const QList<uint> &characters, const X11ModifierMap &modifiers);
    std::optional<std::vector<unsigned>> giveSpareKeys(const std::vector<uint> &missing, const QList<uint> &text,
                                                       const X11CoreKeymap &keymap);
    std::optional<unsigned> freeSpareKey(const X11CoreKeymap &keymap, const QList<uint> &text,
                                         const std::vector<unsigned> &taken) const;
    bool confirmSpareKeysRead(const QList<uint> &text);
    bool letApplicationReadSpareKeys(const std::vector<unsigned> &keys, Window target);
    bool ping(Window window);
    Window pingableFocusWindow();
    void forgetSpareKeysTakenBack(const X11CoreKeymap &keymap);
    void releaseSpareKeys(bool all);
    void scheduleSpareKeyRelease();
    void writeRecord();

    bool open();
    KeySet keysDown();
    static KeySet keySet(const uint8_t *keys);
    std::optional<unsigned> keycodeOf(uint16_t key, const X11ModifierMap &modifiers);
    bool waitForEvents(const std::function<bool()> &done, int timeoutMs);
    void drain();
    bool takeKeymapOrPong(const XEvent &ev);
    void markMapped(int first, int count);

    Display *m_display = nullptr;
    int m_xiOpcode = -1;
    int m_xkbEventBase = -1;
    std::unique_ptr<X11GrabProbe> m_probe;
    std::unique_ptr<QSocketNotifier> m_notifier;
    // The user's keys and buttons as the raw stream has told so far, by the rules every follower of
    // the stream shares.
    X11RawInput m_raw;
    // Releases of each key since an injection began.
    std::array<int, 256> m_releases{};
    // Changes of the keymap and of the active layout told so far.
    quint64 m_keymapChanges = 0;
    // Keycodes whose new symbols the server told of.
    KeySet m_mapped;
    Atom m_wmProtocols = None;
    Atom m_netWmPing = None;
    unsigned long m_pingToken = 0;
    bool m_ponged = false;
    // Injections of keys so far.
    quint64 m_injections = 0;
    // Keycodes of no key, given a character to type: what each was given, when, where and in which
    // injection it was last typed, and whether that application has read it since.
    struct SpareKey {
        KeySym sym = NoSymbol;
        qint64 lastUse = 0;
        Window typedInto = None;
        quint64 injection = 0;
        bool read = false;
    };
    std::map<unsigned, SpareKey> m_spare;
    std::unique_ptr<X11SpareKeyRecord> m_record;
    QElapsedTimer m_clock;
    static constexpr int kSpareKeyHoldMs = 30000;
    static constexpr int kConfirmTimeoutMs = 2000;
    static constexpr int kPingTimeoutMs = 3000;
    QTimer m_spareRelease;
};

} // namespace qorvel
