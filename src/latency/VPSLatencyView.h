#pragma once

#include "latency/VPSLatencyDashboard.h"

#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace qorvel {

class VPSLatencyMetrics;

// One call of the dashboard's list: its line, and the call's detail under it, built the first time
// the row is expanded.
class VPSLatencyRow : public QWidget {
    Q_OBJECT
public:
    explicit VPSLatencyRow(const VPSLatencySample &sample, QWidget *parent = nullptr);

    const VPSLatencySample &sample() const { return m_sample; }
    bool isExpanded() const;
    void setExpanded(bool expanded);
    // Null until the row was first expanded.
    QWidget *detail() const { return m_detail; }

private:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void buildDetail();

    VPSLatencySample m_sample;
    QToolButton *m_disclosure = nullptr;
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_detail = nullptr;
};

// The performance tab of test-backend builds: for one provider and one mode, the counts, every call
// with its detail, the server comparison, the app's own durations and the reset of the samples. It
// only reads the store. Its texts are French.
class VPSLatencyView : public QWidget {
    Q_OBJECT
public:
    explicit VPSLatencyView(VPSLatencyMetrics &metrics, QWidget *parent = nullptr);

    const VPSLatencyDashboard::Filter &filter() const { return m_filter; }
    // The list's rows, in the order shown.
    QList<VPSLatencyRow *> rows() const;

private:
    void build();
    void refresh();
    void refreshRows(const QList<VPSLatencySample> &rows);

    VPSLatencyMetrics &m_metrics;
    VPSLatencyDashboard::Filter m_filter;

    QComboBox *m_provider = nullptr;
    QComboBox *m_style = nullptr;
    QLabel *m_counts = nullptr;
    QWidget *m_renewal = nullptr;
    QLabel *m_renewalTime = nullptr;
    QLabel *m_renewalDuration = nullptr;
    QLabel *m_renewalNote = nullptr;
    QCheckBox *m_slowestFirst = nullptr;
    QCheckBox *m_failuresOnly = nullptr;
    QLabel *m_noRows = nullptr;
    QWidget *m_rowsList = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QHash<QUuid, QPointer<VPSLatencyRow>> m_rows;
    QList<VPSLatencyRow *> m_rowOrder;
    QLabel *m_serverCounts = nullptr;
    QLabel *m_modelMean = nullptr;
    QLabel *m_serverMedian = nullptr;
    QLabel *m_serverP95 = nullptr;
    QLabel *m_serverWarning = nullptr;
    QList<QLabel *> m_appSummary;
    QLabel *m_lastCall = nullptr;
    QLabel *m_httpMedian = nullptr;
    QWidget *m_successWarning = nullptr;
    QPushButton *m_reset = nullptr;
};

} // namespace qorvel
