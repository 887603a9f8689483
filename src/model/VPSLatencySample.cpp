#include "model/VPSLatencySample.h"

#include <QRegularExpression>

#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace qorvel {

// Providers --------------------------------------------------------------------------------------

namespace VPSLatencyProviders {

QList<VPSLatencyProvider> allCases() { return {VPSLatencyProvider::groq, VPSLatencyProvider::crusoe}; }

QString rawValue(VPSLatencyProvider provider)
{
    return provider == VPSLatencyProvider::groq ? QStringLiteral("groq") : QStringLiteral("crusoe");
}

QString title(VPSLatencyProvider provider)
{
    return provider == VPSLatencyProvider::groq ? QStringLiteral("Groq") : QStringLiteral("Crusoe");
}

std::optional<VPSLatencyProvider> requested(const QString &model)
{
    if (model == QLatin1String("very_very_fast") || model == QLatin1String("groq")
        || model == QLatin1String("groq_gpt_oss_120b"))
        return VPSLatencyProvider::groq;
    if (model == QLatin1String("fast") || model == QLatin1String("crusoe")
        || model == QLatin1String("crusoe_gpt_oss_120b"))
        return VPSLatencyProvider::crusoe;
    return std::nullopt;
}

std::optional<VPSLatencyProvider> measured(const std::optional<QString> &marker)
{
    if (marker == QStringLiteral("groq-v1"))
        return VPSLatencyProvider::groq;
    if (marker == QStringLiteral("crusoe-v1"))
        return VPSLatencyProvider::crusoe;
    return std::nullopt;
}

} // namespace VPSLatencyProviders

// Samples ----------------------------------------------------------------------------------------

std::optional<double> VPSConnectionMetrics::duration(std::optional<double> from, std::optional<double> to)
{
    if (!from || !to)
        return std::nullopt;
    const double milliseconds = (*to - *from) * 1000.0;
    if (!std::isfinite(milliseconds) || milliseconds < 0)
        return std::nullopt;
    return milliseconds;
}

std::optional<double> VPSLatencySample::serverOutsideModelMS() const
{
    if (!dashboardEligible || !serverMS || !modelMS || !std::isfinite(*serverMS) || !std::isfinite(*modelMS))
        return std::nullopt;
    if (*modelMS < 0 || *modelMS > *serverMS)
        return std::nullopt;
    return *serverMS - *modelMS;
}

std::optional<VPSLatencyProvider> VPSLatencySample::requestedProvider() const
{
    return VPSLatencyProviders::requested(model);
}

std::optional<VPSLatencyProvider> VPSLatencySample::groupingProvider() const
{
    return measuredProvider ? measuredProvider : requestedProvider();
}

// Timing headers ---------------------------------------------------------------------------------

namespace VPSLatencyHeaders {

namespace {

// Spaces and tabs around a part go; line breaks stay and spoil the part.
bool isTrimmedSpace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString trimmedSpaces(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmedSpace(text.at(begin)))
        ++begin;
    while (end > begin && isTrimmedSpace(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// The whole of `text` as a number in the C locale (decimal or hexadecimal, sign, exponent, the
// words for infinity and not-a-number), whatever locale the user runs in.
std::optional<double> wholeNumber(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QByteArray bytes = text.toUtf8();
    if (std::isspace(static_cast<unsigned char>(bytes.front())))
        return std::nullopt;
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", locale_t(nullptr));
    if (!cLocale)
        return std::nullopt;
    char *end = nullptr;
    const double value = strtod_l(bytes.constData(), &end, cLocale);
    if (end != bytes.constData() + bytes.size())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<double> serverDuration(const std::optional<QString> &serverTiming, const QString &metric)
{
    if (!serverTiming)
        return std::nullopt;
    // Quotation marks mean nothing here: a comma inside a description splits too.
    for (const QString &entry : serverTiming->split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        QStringList parts = entry.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString &part : parts)
            part = trimmedSpaces(part);
        if (parts.isEmpty() || parts.first() != metric)
            continue;
        for (qsizetype i = 1; i < parts.size(); ++i) {
            if (!parts.at(i).startsWith(QLatin1String("dur=")))
                continue;
            const std::optional<double> value = wholeNumber(parts.at(i).mid(4));
            if (value && std::isfinite(*value) && *value >= 0)
                return value;
        }
    }
    return std::nullopt;
}

QMap<QString, double> serverStages(const std::optional<QString> &serverTiming)
{
    QMap<QString, double> stages;
    for (const char *stage : {"replay", "reserve", "enqueue", "release"}) {
        const QString name = QString::fromLatin1(stage);
        if (const std::optional<double> value = serverDuration(serverTiming, name))
            stages.insert(name, *value);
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

} // namespace VPSLatencyHeaders

} // namespace qorvel
