#include "platform/linux/X11ReadTargets.h"

#include "platform/linux/X11ClipboardTargets.h"

#include <algorithm>

namespace qorvel {

void X11ReadTargets::note(const QString &type, const X11ClipboardSelection::Target &target,
                          const QList<QByteArray> &ownersTargets)
{
    if (m_reads.size() > 256)
        m_reads.clear();
    m_reads.insert(valueKey(type, target.data), {target.type, target.format, ownersTargets});
}

QString X11ReadTargets::valueKey(const QString &type, const QByteArray &bytes)
{
    return type + u'\n' + QString::number(qHash(bytes)) + u'\n' + QString::number(bytes.size());
}

X11ReadTargets::Offer X11ReadTargets::exactOffer(const PasteboardValues &values) const
{
    Offer offer;
    for (const auto &[type, bytes] : values) {
        const auto known = m_reads.constFind(valueKey(type, bytes));
        if (known == m_reads.constEnd())
            continue;
        offer.targets.append({type.toLatin1(), known->type, known->format, bytes});
        if (offer.order.isEmpty())
            offer.order = known->ownersTargets;
    }
    offer.complete = offer.targets.size() == values.size();
    if (offer.targets.isEmpty() || !offer.complete)
        return offer;
    using X11ClipboardTargets::isMetaType;
    const auto listed = [&offer](const QByteArray &name) {
        return std::any_of(offer.targets.cbegin(), offer.targets.cend(),
                           [&](const X11ClipboardSelection::Target &t) { return t.name == name; });
    };
    // The owner's own TARGETS answer, meta-targets included, unless it no longer names them all;
    // a type that could not be read is not listed, since it could not be served.
    if (!std::all_of(offer.targets.cbegin(), offer.targets.cend(),
                     [&](const X11ClipboardSelection::Target &t) { return offer.order.contains(t.name); })) {
        offer.order = {QByteArrayLiteral("TARGETS")};
        for (const auto &target : std::as_const(offer.targets))
            offer.order.append(target.name);
    }
    offer.order.removeIf(
        [&](const QByteArray &name) { return !isMetaType(QString::fromLatin1(name)) && !listed(name); });
    return offer;
}

} // namespace qorvel
