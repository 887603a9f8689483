#pragma once

#include "correction/trigger/views/CorrectionShortcutEnvironment.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace qorvel {

class CorrectionShortcutControl;
class UserDefaults;

// The collapsible "Second shortcut" section around the second shortcut's control; it opens collapsed
// each time it is shown.
class OptionalCorrectionShortcutSettings : public QWidget {
    Q_OBJECT
public:
    OptionalCorrectionShortcutSettings(const CorrectionShortcutEnvironment &environment, QWidget *parent = nullptr);

    bool isExpanded() const { return m_isExpanded; }
    void setExpanded(bool expanded);
    CorrectionShortcutControl *control() const { return m_control; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    UserDefaults &m_defaults;
    bool m_isExpanded = false;
    QPushButton *m_disclosure;
    QWidget *m_header;
    QLabel *m_summary;
    CorrectionShortcutControl *m_control;
};

} // namespace qorvel
