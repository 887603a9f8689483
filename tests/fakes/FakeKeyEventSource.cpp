#include "FakeKeyEventSource.h"

namespace qorvel::test {

bool FakeKeyEventSource::start()
{
    ++startCount;
    if (!m_running && startSucceeds)
        m_running = true;
    return m_running;
}

void FakeKeyEventSource::send(const KeyEvent &event)
{
    if (m_running)
        Q_EMIT keyEvent(event);
}

void FakeKeyEventSource::keyDown(uint16_t keyCode, uint64_t flags, bool isRepeat, const QString &characters)
{
    send({KeyEventType::keyDown, keyCode, flags, isRepeat, characters});
}

void FakeKeyEventSource::keyUp(uint16_t keyCode, uint64_t flags, const QString &characters)
{
    send({KeyEventType::keyUp, keyCode, flags, false, characters});
}

void FakeKeyEventSource::flagsChanged(uint16_t keyCode, uint64_t flags)
{
    send({KeyEventType::flagsChanged, keyCode, flags, false, {}});
}

} // namespace qorvel::test
