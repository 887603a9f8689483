#include "capture/ChromiumPrewarmList.h"

#include <QJsonArray>

namespace qorvel {

QStringList ChromiumPrewarmList::identifiers() const
{
    QStringList list;
    for (const QJsonValue &value : m_defaults.array(key).value_or(QJsonArray{})) {
        if (value.isString())
            list.append(value.toString());
    }
    return list;
}

void ChromiumPrewarmList::remember(const QString &identifier)
{
    QStringList list = identifiers();
    if (!list.isEmpty() && list.first() == identifier)
        return;
    list.removeAll(identifier);
    list.prepend(identifier);
    QJsonArray stored;
    for (const QString &entry : list.first(std::min<qsizetype>(list.size(), maximumCount)))
        stored.append(entry);
    m_defaults.setArray(key, stored);
}

} // namespace qorvel
