#pragma once

#include "capture/FocusedTextInputInspection.h"
#include "core/Clock.h"
#include "platform/Accessibility.h"
#include "platform/RunningApplication.h"

#include <QList>

#include <functional>
#include <optional>

namespace qorvel {

// Follows "the focused element of the focused element" from a start element.
class FocusedElementTraversal {
public:
    // The chain [start, next, ...]: stops when there is no next element, when the next one is already
    // in the chain, or after `maximumDepth` further elements.
    template<typename Element>
    static QList<Element> followingFocus(const Element &start, int maximumDepth,
                                         const std::function<std::optional<Element>(const Element &)> &nextFocusedElement,
                                         const std::function<bool(const Element &, const Element &)> &isSameElement)
    {
        QList<Element> chain{start};
        for (int step = 0; step < maximumDepth; ++step) {
            const std::optional<Element> next = nextFocusedElement(chain.last());
            if (!next)
                break;
            bool seen = false;
            for (const Element &element : chain) {
                if (isSameElement(element, *next)) {
                    seen = true;
                    break;
                }
            }
            if (seen)
                break;
            chain.append(*next);
        }
        return chain;
    }
};

class FocusedApplicationPolicy {
public:
    static bool belongsToFrontmostApplication(qint32 focusedPID, qint32 frontmostPID)
    {
        return focusedPID == frontmostPID;
    }
};

// Reduces what holds the keyboard focus in an application to a `FocusedTextInputInspection`, through
// roles, flags, attribute names, settability and the selected range; never the element's text.
//
// One inspection has a time budget: an application that does not answer (a call runs out of its
// time-out, or the budget is spent) gives no inspection at all rather than a half-read one, so the
// capture stops without sending a keystroke into a field it could not classify.
class FocusedTextInputInspector {
public:
    static constexpr double defaultBudget = 1.5;
    static constexpr int focusChainDepth = 8;
    static constexpr int ancestrySteps = 12;

    FocusedTextInputInspector(Accessibility &accessibility, UptimeClock &clock, double budget = defaultBudget);

    // None only when the application did not answer within the budget.
    std::optional<FocusedTextInputInspection> inspection(const RunningApplication &application);

private:
    Accessibility &m_ax;
    UptimeClock &m_clock;
    double m_budget;
};

} // namespace qorvel
