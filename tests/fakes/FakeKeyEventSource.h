#pragma once

#include "platform/KeyEventSource.h"

namespace qorvel::test {

// A key event source the test drives: it emits exactly the events it is told to.
class FakeKeyEventSource final : public KeyEventSource {
    Q_OBJECT
public:
    using KeyEventSource::KeyEventSource;

    bool start() override;
    void stop() override { m_running = false; }
    bool isRunning() const override { return m_running; }

    // What the next start() answers (true by default).
    bool startSucceeds = true;
    int startCount = 0;

    // Emitted only while running, as a stopped tap would deliver nothing.
    void send(const KeyEvent &event);
    void keyDown(uint16_t keyCode, uint64_t flags = 0, bool isRepeat = false, const QString &characters = {});
    void keyUp(uint16_t keyCode, uint64_t flags = 0, const QString &characters = {});
    void flagsChanged(uint16_t keyCode, uint64_t flags);

private:
    bool m_running = false;
};

} // namespace qorvel::test
