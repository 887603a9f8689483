#pragma once

#include <functional>

namespace qorvel {

// A paste told unconfirmed may land after all: the application fetches it seconds later. Whoever
// asked for the paste hears of it once, and only once its outcome has been told; a landing before
// that changes the outcome to be told instead.
class LatePasteLanding {
public:
    explicit LatePasteLanding(std::function<void()> report) : m_report(std::move(report)) {}

    // The paste landed.
    void landed()
    {
        if (m_landed)
            return;
        m_landed = true;
        if (m_told && m_report)
            m_report();
    }
    // The outcome is about to be told as unconfirmed: false when the paste has landed already, and
    // the outcome to tell is a landed one.
    bool tellUnconfirmed()
    {
        m_told = !m_landed;
        return m_told;
    }

private:
    std::function<void()> m_report;
    bool m_told = false;
    bool m_landed = false;
};

} // namespace qorvel
