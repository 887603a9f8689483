#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;

namespace qorvel {

class UserDefaults;

// The switch "Two modes, one key (optional)": holding the main shortcut corrects with the main mode,
// double-tapping it with the other. It only writes its preference; the engine and the shortcut views
// read it. The second shortcut stays stored while the option is on.
class OneKeyCorrectionOption : public QWidget {
    Q_OBJECT
public:
    OneKeyCorrectionOption(UserDefaults &defaults, bool centered, QWidget *parent = nullptr);

private:
    void refresh();

    UserDefaults &m_defaults;
    QCheckBox *m_toggle;
    QWidget *m_details;
    QLabel *m_holdMode;
    QLabel *m_doubleTapMode;
    QLabel *m_paused;
};

} // namespace qorvel
