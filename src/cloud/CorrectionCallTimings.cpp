#include "cloud/CorrectionCallTimings.h"

#include "cloud/VPSConnectionMetricsCollector.h"

#include <QDateTime>
#include <QTextBoundaryFinder>
#include <QUuid>

namespace qorvel {

namespace {

std::optional<QString> headerValue(const HttpResponse &response, const QByteArray &name)
{
    for (const auto &[key, value] : response.headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(value);
    }
    return std::nullopt;
}

int graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

} // namespace

CorrectionCallTimings::CorrectionCallTimings(double callStart, QString model, QString style, const QString &text)
    : callStart(callStart), model(std::move(model)), style(std::move(style)), characterCount(graphemeCount(text))
{
}

void CorrectionCallTimings::noteReply(const HttpResponse &reply, double milliseconds)
{
    httpMS = milliseconds;
    statusCode = reply.status;
    serverTiming = headerValue(reply, "Server-Timing");
    providerRegion = headerValue(reply, "X-Qorvel-Provider-Region");
    metricsMarker = headerValue(reply, "X-Qorvel-Metrics");
}

VPSLatencySample CorrectionCallTimings::sample(double nowUptime, bool succeeded) const
{
    VPSLatencySample sample;
    sample.id = QUuid::createUuid();
    sample.recordedAt = QDateTime::currentDateTimeUtc();
    sample.model = model;
    sample.style = style;
    sample.succeeded = succeeded;
    sample.totalMS = (nowUptime - callStart) * 1000.0;
    sample.httpMS = httpMS;
    sample.serverMS = VPSLatencyHeaders::serverDuration(serverTiming, QStringLiteral("total"));
    sample.modelMS = VPSLatencyHeaders::serverDuration(serverTiming, QStringLiteral("model"));
    sample.serverAuthMS = VPSLatencyHeaders::serverDuration(serverTiming, QStringLiteral("auth"));
    sample.measuredProvider = VPSLatencyProviders::measured(metricsMarker);
    sample.dashboardEligible = sample.measuredProvider.has_value();
    sample.authMS = authMS;
    sample.authWaitedForRefresh = authWaitedForRefresh;
    sample.statusCode = statusCode;
    sample.characterCount = characterCount;
    if (connection)
        sample.connectionMetrics = connection->snapshot();
    sample.serverStages = VPSLatencyHeaders::serverStages(serverTiming);
    sample.providerRegion = VPSLatencyHeaders::providerRegion(providerRegion);
    return sample;
}

} // namespace qorvel
