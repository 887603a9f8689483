#pragma once

#include "model/ClipboardLoss.h"
#include "platform/Pasteboard.h"

#include <QCoroTask>
#include <QList>

namespace qorvel {

// Everything the clipboard held, read eagerly, so it can be put back byte for byte.
struct PasteboardSnapshot {
    struct Item {
        // Only types whose data could be read; an item none of whose types could be read has none.
        PasteboardValues values;
        bool operator==(const Item &) const = default;
    };
    QList<Item> items;
    // Types the item listed whose data its owner did not hand over (it stopped answering, or left a
    // transfer unfinished): what the restore cannot give back. A type the owner refuses had no data.
    QStringList lostTypes;
    // The clipboard's owner never said which types it held: none of it can be put back.
    bool typesLost = false;

    // Reads every type of the current item: as long as its owner takes to hand them over, without
    // holding the thread.
    static QCoro::Task<PasteboardSnapshot> capture(Pasteboard &pasteboard);
    // Everything the clipboard held can be put back.
    bool isWhole() const { return lostTypes.isEmpty() && !typesLost; }
    // What the restore cannot give back, as the user knows it: the image, the text, all of it.
    ClipboardLoss loss() const;
    // The types lost and kept, for the notice of a loss to name them.
    ClipboardForms forms() const;
    // Puts the items back (one change of owner), or leaves the clipboard empty when there were none.
    void restore(Pasteboard &pasteboard) const;

    bool operator==(const PasteboardSnapshot &) const = default;

private:
    static QCoro::Task<PasteboardSnapshot> readOnce(Pasteboard &pasteboard);
};

} // namespace qorvel
