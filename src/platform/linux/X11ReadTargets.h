#pragma once

#include "platform/Pasteboard.h"
#include "platform/linux/X11ClipboardSelection.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

namespace qorvel {

// What each value read from another program target by target was answered with (its property type
// and format) and the TARGETS its owner listed, so that the same values can be offered again exactly
// as that owner offered them.
class X11ReadTargets {
public:
    // The list is the one asked of that owner for this very item: a clipboard manager's copy of the
    // same types, read later, lists targets of its own.
    void note(const QString &type, const X11ClipboardSelection::Target &target, const QList<QByteArray> &ownersTargets);

    // `values` as targets in the order their owner listed them. Empty targets when none of them was
    // read so; `complete` false when only some were.
    struct Offer {
        QList<QByteArray> order;
        QList<X11ClipboardSelection::Target> targets;
        bool complete = true;
    };
    Offer exactOffer(const PasteboardValues &values) const;

private:
    struct Read {
        QByteArray type;
        int format = 8;
        QList<QByteArray> ownersTargets;
    };
    static QString valueKey(const QString &type, const QByteArray &bytes);
    QHash<QString, Read> m_reads;
};

} // namespace qorvel
