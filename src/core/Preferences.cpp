#include "core/Preferences.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace qorvel {

qint64 IntegerPreference::read(const UserDefaults &defaults) const
{
    return std::clamp(stored(defaults).value_or(fallback), minimum, maximum);
}

double DoublePreference::clamped(std::optional<double> stored) const
{
    if (!stored || *stored == 0 || !std::isfinite(*stored))
        return fallback;
    return std::clamp(*stored, minimum, maximum);
}

QStringList StringListPreference::read(const UserDefaults &defaults) const
{
    QStringList list;
    for (const QJsonValue &value : defaults.array(key).value_or(QJsonArray{})) {
        if (list.size() == maximumCount)
            break;
        if (value.isString())
            list.append(value.toString());
    }
    return list;
}

void StringListPreference::write(UserDefaults &defaults, const QStringList &value) const
{
    QJsonArray stored;
    for (const QString &entry : value.first(std::min(value.size(), maximumCount)))
        stored.append(entry);
    defaults.setArray(key, stored);
}

} // namespace qorvel
