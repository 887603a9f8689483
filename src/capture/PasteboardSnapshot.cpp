#include "capture/PasteboardSnapshot.h"

#include "capture/PasteboardTypes.h"

#include <algorithm>

namespace qorvel {

QCoro::Task<PasteboardSnapshot> PasteboardSnapshot::capture(Pasteboard &pasteboard)
{
    // A clipboard manager may take the clipboard over while it is read (it copies each new item and
    // offers it itself): the old owner then refuses what it no longer holds, and a reading across the
    // change holds part of either item, or nothing. Such a reading is made again.
    constexpr int readings = 3;
    for (int reading = 1;; ++reading) {
        const qint64 change = pasteboard.changeCount();
        PasteboardSnapshot snapshot = co_await readOnce(pasteboard);
        if (pasteboard.changeCount() == change || reading >= readings)
            co_return snapshot;
    }
}

QCoro::Task<PasteboardSnapshot> PasteboardSnapshot::readOnce(Pasteboard &pasteboard)
{
    PasteboardSnapshot snapshot;
    const std::optional<QStringList> types = co_await pasteboard.readListedTypes();
    snapshot.typesLost = !types;
    if (!types || types->isEmpty())
        co_return snapshot;
    const PasteboardReading reading = co_await pasteboard.readValues(*types);
    snapshot.lostTypes = reading.unanswered;
    snapshot.items.append(Item{reading.values});
    co_return snapshot;
}

ClipboardLoss PasteboardSnapshot::loss() const
{
    if (isWhole())
        return ClipboardLoss::none;
    const PasteboardValues kept = items.isEmpty() ? PasteboardValues() : items.first().values;
    if (kept.isEmpty())
        return ClipboardLoss::all;
    // A kind is lost when every type of it is, and nothing else is.
    const auto lostOnly = [&](bool (*kind)(const QString &)) {
        return std::all_of(lostTypes.cbegin(), lostTypes.cend(), kind)
            && std::none_of(kept.cbegin(), kept.cend(), [&](const auto &value) { return kind(value.first); });
    };
    if (lostOnly(PasteboardTypes::isImage))
        return ClipboardLoss::image;
    if (lostOnly(PasteboardTypes::isPlainText))
        return ClipboardLoss::text;
    return ClipboardLoss::someTypes;
}

ClipboardForms PasteboardSnapshot::forms() const
{
    ClipboardForms forms{lostTypes, {}};
    if (!items.isEmpty())
        for (const auto &[type, bytes] : items.first().values)
            forms.kept.append(type);
    return forms;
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
