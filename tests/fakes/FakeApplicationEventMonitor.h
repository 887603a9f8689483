#pragma once

#include "platform/ApplicationEventMonitor.h"

#include <map>

namespace qorvel::test {

// Monitors installed by the code under test; the test delivers events and sees whether one consumed it.
class FakeApplicationEventMonitor final : public ApplicationEventMonitor {
public:
    std::optional<Token> add(Masks mask, Handler handler) override
    {
        ++addCount;
        if (refuse)
            return std::nullopt;
        const Token token = m_next++;
        m_monitors[token] = {mask, std::move(handler)};
        return token;
    }
    void remove(Token token) override { m_monitors.erase(token); }

    int installed() const { return int(m_monitors.size()); }

    // Offers the event to every monitor whose mask takes it; true when one consumed it.
    bool deliver(const ApplicationEvent &event)
    {
        std::vector<Token> tokens;
        for (const auto &[token, entry] : m_monitors)
            tokens.push_back(token);
        for (Token token : tokens) {
            auto found = m_monitors.find(token);
            if (found == m_monitors.end() || !found->second.first.testFlag(Mask(int(event.kind))))
                continue;
            const Handler handler = found->second.second;
            if (handler(event))
                return true;
        }
        return false;
    }
    bool keyDown(uint16_t keyCode, const QString &characters = {})
    {
        ApplicationEvent event;
        event.kind = ApplicationEvent::Kind::keyDown;
        event.key = KeyEvent{KeyEventType::keyDown, keyCode, 0, false, characters};
        return deliver(event);
    }
    bool flagsChanged(uint16_t keyCode, uint64_t flags)
    {
        ApplicationEvent event;
        event.kind = ApplicationEvent::Kind::flagsChanged;
        event.key = KeyEvent{KeyEventType::flagsChanged, keyCode, flags, false, {}};
        return deliver(event);
    }
    bool mouseDown() { return deliver(ApplicationEvent{ApplicationEvent::Kind::mouseDown, {}}); }

    bool refuse = false;
    int addCount = 0;

private:
    std::map<Token, std::pair<Masks, Handler>> m_monitors;
    Token m_next = 1;
};

} // namespace qorvel::test
