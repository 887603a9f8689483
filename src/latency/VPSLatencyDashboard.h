#pragma once

#include "latency/VPSLatencyMetrics.h"

#include <QList>
#include <QString>

#include <optional>

namespace qorvel {

// What the dashboard shows of the store for one provider and one mode: its lists, figures and
// texts, computed afresh from the samples at every evaluation. No widget, so it is tested as tables.
class VPSLatencyDashboard {
public:
    // The view's state: never saved, each new view starts from these values.
    struct Filter {
        VPSLatencyProvider provider = VPSLatencyProvider::groq;
        // "all", "proofread" or "contextual".
        QString style = QStringLiteral("all");
        bool slowestFirst = false;
        bool failuresOnly = false;
    };

    struct LabelledValue {
        QString label;
        QString value;
        bool operator==(const LabelledValue &) const = default;
    };

    VPSLatencyDashboard(const QList<VPSLatencySample> &samples, const Filter &filter);

    // Samples of the chosen provider (the confirmed one, else the requested one) and mode, in store order.
    const QList<VPSLatencySample> &selected() const { return m_selected; }
    const QList<VPSLatencySample> &successes() const { return m_successes; }
    // Calls the server confirmed and timed, successes and failures alike.
    const QList<VPSLatencySample> &serverSamples() const { return m_serverSamples; }
    // The list: failures only when asked, slowest or newest first, equal keys in store order.
    const QList<VPSLatencySample> &rows() const { return m_rows; }

    QString countsText() const;
    QString serverCountsText() const;
    LabelledValue modelMean() const;
    LabelledValue serverMedian() const;
    LabelledValue serverP95() const;
    bool showsServerWarning() const { return m_serverSamples.size() < 20; }
    // "P50 / médiane", "P95", "Moyenne", "Maximum" of the successes' app durations.
    QList<LabelledValue> appSummary() const;
    LabelledValue lastCall() const;
    LabelledValue httpMedian() const;
    bool showsSuccessWarning() const { return m_successes.size() < 20; }

    static QList<LabelledValue> summary(const QList<double> &values);
    // "Aucune mesure" for no value, else whole milliseconds.
    static QString duration(std::optional<double> milliseconds);
    // "N/D" for no value, else whole milliseconds (the list's columns and the call detail).
    static QString ms(std::optional<double> milliseconds);
    // The renewal's time of day, with seconds, in the user's locale.
    static QString renewalTime(const QDateTime &date, const QLocale &locale);
    static QString renewalNote(bool succeeded);

    // One line of the list.
    struct RowLine {
        bool succeeded = false;
        QString resultLabel; // "Réussite" or "Échec", for assistive technologies
        QString time;
        QString mode;
        QString app;
        QString server;
        QString model;
    };
    static RowLine rowLine(const VPSLatencySample &sample, const QLocale &locale);

    // One line of a call's detail: a lone text has no label.
    struct DetailLine {
        QString label;
        QString value;
        bool secondary = false;
        bool operator==(const DetailLine &) const = default;
    };
    static QList<DetailLine> detail(const VPSLatencySample &sample);

private:
    QList<VPSLatencySample> m_selected;
    QList<VPSLatencySample> m_successes;
    QList<VPSLatencySample> m_serverSamples;
    QList<VPSLatencySample> m_rows;
};

} // namespace qorvel
