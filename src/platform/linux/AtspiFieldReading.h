#pragma once

#include "platform/Accessibility.h"
#include "platform/linux/AtspiBusCalls.h"
#include "platform/linux/AtspiFieldCalls.h"
#include "platform/linux/AtspiTrackedChanges.h"

#include <QCoroTask>

#include <functional>
#include <optional>
#include <utility>

namespace qorvel {

// Reads and changes a field of another application through the accessibility bus without holding the
// main loop: each step sends its questions to the application at once (one round trip for all the
// objects of a level of the field's tree) and waits for the answers as events.
class AtspiFieldReading {
public:
    AtspiFieldReading(AtspiBusCalls &calls, std::function<AXElement(const AtspiObjectRef &)> elementOf)
        : m_calls(calls), m_elementOf(std::move(elementOf)), m_trackedChanges(calls)
    {
    }

    // The field that holds `focus`: the highest editable ancestor, or in a word processor's document the
    // table cell that holds it; its text cut into the pieces its objects show. Absent when the field
    // cannot be read whole (a password field, too large a field, an application that stopped answering).
    QCoro::Task<std::optional<AXFieldText>> field(AtspiObjectRef focus);

    // Whether the object's text is `length` characters long (when given) and reads `expected` at
    // `range` (under canonical equivalence); absent when it cannot be read. `count` gets its length.
    QCoro::Task<std::optional<bool>> readsAs(AtspiObjectRef object, AXTextRange range, QString expected,
                                             std::optional<qint64> length, qint64 *count = nullptr);
    // The object's first selection; without one, its caret as an empty range; in characters, whatever
    // units the application reports it in.
    QCoro::Task<std::optional<AXTextRange>> selection(AtspiObjectRef object);
    // Selects `range` of the object's text (a caret where it is empty), and waits for the
    // application's answer; false when it refused. The application shows it in its own time.
    QCoro::Task<bool> select(AtspiObjectRef object, AXTextRange range);
    // The run of the object's text with one formatting that holds `offset`, its formatting only.
    QCoro::Task<std::optional<AXTextRun>> run(AtspiObjectRef object, qint64 offset);

private:
    QCoro::Task<bool> askSelection(AtspiObjectRef object, qint64 start, qint64 end);

    AtspiBusCalls &m_calls;
    std::function<AXElement(const AtspiObjectRef &)> m_elementOf;
    AtspiTrackedChanges m_trackedChanges;
    // Where the range or caret last asked for begins, and in which object.
    std::optional<std::pair<AtspiObjectRef, qint64>> m_anchor;
};

} // namespace qorvel
