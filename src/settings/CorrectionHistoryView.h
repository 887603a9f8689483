#pragma once

#include "model/QorvelCorrectionHistoryEntry.h"

#include <QList>
#include <QWidget>

#include <functional>

class QCheckBox;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace qorvel {

// The History tab: the kept corrections, "Clear", and the switch that keeps or deletes them. The
// window loads the entries and passes them in; the two actions call the history store.
class CorrectionHistoryView : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> clear;
        std::function<void(bool)> setEnabled;
    };

    CorrectionHistoryView(Actions actions, QWidget *parent = nullptr);

    // Rows are built a batch at a time, as the list is scrolled towards its end.
    static constexpr int rowBatch = 6;

    // What the window read from the store.
    void show(const QList<QorvelCorrectionHistoryEntry> &entries, bool isEnabled);

private:
    void appendRows();

    QList<QorvelCorrectionHistoryEntry> m_entries;
    qsizetype m_built = 0;
    QScrollArea *m_scroll;
    Actions m_actions;
    QPushButton *m_clear;
    QCheckBox *m_switch;
    QStackedWidget *m_content;
    QWidget *m_rows;
    QVBoxLayout *m_rowsLayout;
};

} // namespace qorvel
