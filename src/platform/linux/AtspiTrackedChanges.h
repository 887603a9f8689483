#pragma once

#include "platform/linux/AtspiBusCalls.h"
#include "platform/linux/AtspiFieldCalls.h"

#include <QCoroTask>
#include <QHash>

#include <optional>

namespace qorvel {

// What a word processor's window tells of a document's tracked changes, read from the items of its
// own menu bar: whether the document records its changes, and whether it holds any.
class AtspiTrackedChanges {
public:
    struct State {
        bool recorded = false;
        bool held = false;
    };

    explicit AtspiTrackedChanges(AtspiBusCalls &calls) : m_calls(calls) {}

    // Absent where the document's window does not tell.
    QCoro::Task<std::optional<State>> of(AtspiObjectRef document);

private:
    // The two menu items that tell it: to record changes, and to reject them all.
    struct Items {
        AtspiObjectRef record;
        AtspiObjectRef rejectAll;
    };

    QCoro::Task<std::optional<Items>> findItems(AtspiObjectRef document);

    AtspiBusCalls &m_calls;
    // Each document's items, found once.
    QHash<AtspiObjectRef, Items> m_items;
};

} // namespace qorvel
