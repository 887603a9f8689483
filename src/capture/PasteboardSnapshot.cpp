#include "capture/PasteboardSnapshot.h"

namespace qorvel {

PasteboardSnapshot PasteboardSnapshot::capture(Pasteboard &pasteboard)
{
    PasteboardSnapshot snapshot;
    const QStringList types = pasteboard.types();
    if (types.isEmpty())
        return snapshot;
    Item item;
    item.values = pasteboard.dataOfTypes(types, &snapshot.lostTypes);
    snapshot.items.append(item);
    return snapshot;
}

void PasteboardSnapshot::restore(Pasteboard &pasteboard) const
{
    // The X clipboard holds one item, replaced by a single write. Emptying it first would be a
    // second change of owner, and clipboard managers refill an empty clipboard on their own.
    if (items.isEmpty())
        pasteboard.clear();
    else
        pasteboard.writeExactly(items.first().values);
}

} // namespace qorvel
