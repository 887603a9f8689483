#include "latency/VPSLatencyDashboard.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>

namespace qorvel {

namespace {

// The C library's "%.0f": Qt's own formatting rounds halves differently.
QString wholeMilliseconds(double milliseconds)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.0f ms", milliseconds);
    return QString::fromLatin1(text);
}

template <typename Field> QList<double> present(const QList<VPSLatencySample> &samples, Field field)
{
    QList<double> values;
    for (const VPSLatencySample &sample : samples) {
        if (const std::optional<double> value = field(sample))
            values.append(*value);
    }
    return values;
}

} // namespace

VPSLatencyDashboard::VPSLatencyDashboard(const QList<VPSLatencySample> &samples, const Filter &filter)
{
    for (const VPSLatencySample &sample : samples) {
        const std::optional<VPSLatencyProvider> provider = sample.groupingProvider();
        if (!provider || *provider != filter.provider)
            continue;
        if (filter.style != QLatin1String("all") && filter.style != sample.style)
            continue;
        m_selected.append(sample);
        if (sample.succeeded)
            m_successes.append(sample);
        if (sample.dashboardEligible && sample.serverMS)
            m_serverSamples.append(sample);
        if (!filter.failuresOnly || !sample.succeeded)
            m_rows.append(sample);
    }
    if (filter.slowestFirst) {
        std::stable_sort(m_rows.begin(), m_rows.end(), [](const VPSLatencySample &a, const VPSLatencySample &b) {
            return a.totalMS > b.totalMS;
        });
    } else {
        std::stable_sort(m_rows.begin(), m_rows.end(), [](const VPSLatencySample &a, const VPSLatencySample &b) {
            return a.recordedAt > b.recordedAt;
        });
    }
}

QString VPSLatencyDashboard::countsText() const
{
    return QString::number(m_successes.size()) + QStringLiteral(" réussites · ")
           + QString::number(m_selected.size() - m_successes.size()) + QStringLiteral(" échecs");
}

QString VPSLatencyDashboard::serverCountsText() const
{
    const auto succeeded = std::count_if(m_serverSamples.cbegin(), m_serverSamples.cend(),
                                         [](const VPSLatencySample &sample) { return sample.succeeded; });
    return QString::number(succeeded) + QStringLiteral(" réussites · ")
           + QString::number(m_serverSamples.size() - succeeded) + QStringLiteral(" échecs mesurés");
}

VPSLatencyDashboard::LabelledValue VPSLatencyDashboard::modelMean() const
{
    const VPSLatencySummary summary(present(m_serverSamples, [](const VPSLatencySample &s) { return s.modelMS; }));
    return {QStringLiteral("Modèle · moyenne"), duration(summary.mean())};
}

VPSLatencyDashboard::LabelledValue VPSLatencyDashboard::serverMedian() const
{
    const VPSLatencySummary summary(present(m_serverSamples, [](const VPSLatencySample &s) { return s.serverMS; }));
    return {QStringLiteral("Serveur · médiane / P50"), duration(summary.median())};
}

VPSLatencyDashboard::LabelledValue VPSLatencyDashboard::serverP95() const
{
    const VPSLatencySummary summary(present(m_serverSamples, [](const VPSLatencySample &s) { return s.serverMS; }));
    return {QStringLiteral("Serveur · P95"), duration(summary.p95())};
}

QList<VPSLatencyDashboard::LabelledValue> VPSLatencyDashboard::appSummary() const
{
    QList<double> totals;
    for (const VPSLatencySample &sample : m_successes)
        totals.append(sample.totalMS);
    return summary(totals);
}

VPSLatencyDashboard::LabelledValue VPSLatencyDashboard::lastCall() const
{
    const std::optional<double> last =
        m_selected.isEmpty() ? std::nullopt : std::optional<double>(m_selected.last().totalMS);
    return {QStringLiteral("Dernier appel"), duration(last)};
}

VPSLatencyDashboard::LabelledValue VPSLatencyDashboard::httpMedian() const
{
    const VPSLatencySummary summary(present(m_successes, [](const VPSLatencySample &s) { return s.httpMS; }));
    return {QStringLiteral("HTTP, médiane"), duration(summary.median())};
}

QList<VPSLatencyDashboard::LabelledValue> VPSLatencyDashboard::summary(const QList<double> &values)
{
    const VPSLatencySummary summary(values);
    return {{QStringLiteral("P50 / médiane"), duration(summary.median())},
            {QStringLiteral("P95"), duration(summary.p95())},
            {QStringLiteral("Moyenne"), duration(summary.mean())},
            {QStringLiteral("Maximum"), duration(summary.maximum())}};
}

QString VPSLatencyDashboard::duration(std::optional<double> milliseconds)
{
    return milliseconds ? wholeMilliseconds(*milliseconds) : QStringLiteral("Aucune mesure");
}

QString VPSLatencyDashboard::ms(std::optional<double> milliseconds)
{
    return milliseconds ? wholeMilliseconds(*milliseconds) : QStringLiteral("N/D");
}

QString VPSLatencyDashboard::renewalTime(const QDateTime &date, const QLocale &locale)
{
    // The locale's long time format without its time zone: hours, minutes and seconds.
    static const QRegularExpression zone(QStringLiteral("\\s*t+\\s*"));
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.replace(zone, QStringLiteral(" "));
    return locale.toString(date.toLocalTime().time(), format.trimmed());
}

QString VPSLatencyDashboard::renewalNote(bool succeeded)
{
    return succeeded ? QStringLiteral("Session préparée en avance.")
                     : QStringLiteral("Renouvellement anticipé échoué ; nouvelle vérification au prochain appel.");
}

VPSLatencyDashboard::RowLine VPSLatencyDashboard::rowLine(const VPSLatencySample &sample, const QLocale &locale)
{
    RowLine line;
    line.succeeded = sample.succeeded;
    line.resultLabel = sample.succeeded ? QStringLiteral("Réussite") : QStringLiteral("Échec");
    line.time = locale.toString(sample.recordedAt.toLocalTime().time(), QLocale::ShortFormat);
    line.mode = sample.style == QLatin1String("proofread") ? QStringLiteral("Correction") : QStringLiteral("Contextuel");
    line.app = wholeMilliseconds(sample.totalMS);
    line.server = ms(sample.serverMS);
    line.model = ms(sample.modelMS);
    return line;
}

QList<VPSLatencyDashboard::DetailLine> VPSLatencyDashboard::detail(const VPSLatencySample &sample)
{
    auto stage = [&sample](const char *name) -> std::optional<double> {
        const auto it = sample.serverStages.constFind(QString::fromLatin1(name));
        return it == sample.serverStages.cend() ? std::nullopt : std::optional<double>(*it);
    };
    QList<DetailLine> lines;
    lines.append({QString(),
                  QString::number(sample.characterCount) + QStringLiteral(" caractères · HTTP ")
                      + (sample.statusCode ? QString::number(*sample.statusCode) : QStringLiteral("sans réponse"))});
    const std::optional<VPSLatencyProvider> requested = sample.requestedProvider();
    lines.append({QStringLiteral("Fournisseur demandé"),
                  requested ? VPSLatencyProviders::title(*requested) : QStringLiteral("Inconnu")});
    lines.append({QStringLiteral("Fournisseur confirmé"),
                  sample.measuredProvider ? VPSLatencyProviders::title(*sample.measuredProvider)
                                          : QStringLiteral("Non confirmé")});
    lines.append({QStringLiteral("Région annoncée par le fournisseur"),
                  sample.providerRegion.value_or(QStringLiteral("Non communiquée"))});
    lines.append({QStringLiteral("Authentification côté ordinateur"), ms(sample.authMS)});
    if (sample.authWaitedForRefresh)
        lines.append({QStringLiteral("Session avant correction"),
                      *sample.authWaitedForRefresh ? QStringLiteral("Renouvellement attendu")
                                                   : QStringLiteral("Déjà prête")});
    if (const auto &connection = sample.connectionMetrics) {
        lines.append({QStringLiteral("Connexion du dernier échange"),
                      connection->reused ? QStringLiteral("Réutilisée") : QStringLiteral("Nouvelle")});
        lines.append({QStringLiteral("Protocole réseau"), connection->protocolName.value_or(QStringLiteral("Non communiqué"))});
        lines.append({QStringLiteral("Établissement connexion (TLS inclus)"), ms(connection->connectMS)});
        lines.append({QStringLiteral("Négociation TLS"), ms(connection->tlsMS)});
    }
    lines.append({QStringLiteral("HTTP avec réseau et reprises"), ms(sample.httpMS)});
    lines.append({QStringLiteral("Authentification côté serveur"), ms(sample.serverAuthMS)});
    lines.append({QStringLiteral("Vérification des reprises"), ms(stage("replay"))});
    lines.append({QStringLiteral("Réservation des crédits"), ms(stage("reserve"))});
    lines.append({QStringLiteral("Enregistrement avant réponse"), ms(stage("enqueue"))});
    lines.append({QStringLiteral("Libération après échec"), ms(stage("release"))});
    lines.append({QStringLiteral("Serveur hors appels au modèle"), ms(sample.serverOutsideModelMS())});
    lines.append({QString(), sample.dashboardEligible ? QStringLiteral("Réponse serveur incluse dans le comparatif.")
                                                      : QStringLiteral("Réponse hors comparatif serveur.")});
    lines.append({QString(),
                  QStringLiteral("L’authentification côté ordinateur inclut l’attente d’un renouvellement lorsqu’elle est "
                                 "indiquée. Serveur et Modèle décrivent le dernier échange reçu ; les tentatives "
                                 "intermédiaires ne sont pas détaillées. Capture et insertion du texte non "
                                 "chronométrées."),
                  true});
    return lines;
}

} // namespace qorvel
