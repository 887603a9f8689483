#include "model/VPSLatencySample.h"

#include <QRegularExpression>

#include <cmath>

namespace qorvel {

VPSLatencyReporting &VPSLatencyReporting::process()
{
    static VPSLatencyReporting reporting;
    return reporting;
}

} // namespace qorvel

namespace qorvel::VPSLatencyHeaders {

namespace {

// Metric entries of a "Server-Timing" value: name, then ";"-separated parameters.
QMap<QString, double> durations(const QString &value)
{
    QMap<QString, double> out;
    for (const QString &entry : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList parts = entry.split(QLatin1Char(';'));
        const QString name = parts.first().trimmed();
        if (name.isEmpty() || out.contains(name))
            continue;
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QString parameter = parts.at(i).trimmed();
            if (!parameter.startsWith(QLatin1String("dur="), Qt::CaseInsensitive))
                continue;
            QString number = parameter.mid(4).trimmed();
            if (number.size() >= 2 && number.startsWith(QLatin1Char('"')) && number.endsWith(QLatin1Char('"')))
                number = number.mid(1, number.size() - 2);
            bool ok = false;
            const double duration = number.toDouble(&ok);
            if (ok && std::isfinite(duration) && duration >= 0)
                out.insert(name, duration);
            break;
        }
    }
    return out;
}

} // namespace

std::optional<double> serverDuration(const std::optional<QString> &serverTiming, const QString &metric)
{
    if (!serverTiming)
        return std::nullopt;
    const QMap<QString, double> all = durations(*serverTiming);
    if (const auto it = all.constFind(metric); it != all.cend())
        return *it;
    return std::nullopt;
}

QMap<QString, double> serverStages(const std::optional<QString> &serverTiming)
{
    QMap<QString, double> stages;
    if (!serverTiming)
        return stages;
    const QMap<QString, double> all = durations(*serverTiming);
    for (const char *stage : {"replay", "reserve", "enqueue", "release"}) {
        const QString name = QString::fromLatin1(stage);
        if (const auto it = all.constFind(name); it != all.cend())
            stages.insert(name, *it);
    }
    return stages;
}

std::optional<QString> providerRegion(const std::optional<QString> &value)
{
    static const QRegularExpression form(QRegularExpression::anchoredPattern(QStringLiteral("[a-zA-Z0-9_-]{1,32}")));
    if (value && form.match(*value).hasMatch())
        return value;
    return std::nullopt;
}

std::optional<VPSLatencyProvider> measuredProvider(const std::optional<QString> &marker)
{
    if (marker == QStringLiteral("groq-v1"))
        return VPSLatencyProvider::groq;
    if (marker == QStringLiteral("crusoe-v1"))
        return VPSLatencyProvider::crusoe;
    return std::nullopt;
}

} // namespace qorvel::VPSLatencyHeaders
