#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;

namespace qorvel {

class UserDefaults;

// Which language corrections use: smart detection, or one the user forces from a collapsible picker.
// It only writes the stored language; the engine reads it for each correction.
class CorrectionLanguageSettings : public QWidget {
    Q_OBJECT
public:
    explicit CorrectionLanguageSettings(UserDefaults &defaults, QWidget *parent = nullptr);

    bool isForceExpanded() const { return m_isForceExpanded; }
    void setForceExpanded(bool expanded);

private:
    void refresh();

    UserDefaults &m_defaults;
    bool m_isForceExpanded = false;
    QLabel *m_current;
    QPushButton *m_disclosure;
    QLabel *m_forceLabel;
    QWidget *m_forceContent;
    QComboBox *m_picker;
};

} // namespace qorvel
