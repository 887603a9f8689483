#pragma once

#include <QWidget>

class QLabel;

namespace qorvel {

class SegmentedPicker;
class UserDefaults;

// The main correction mode, as segments, with what it does.
class CorrectionModePicker : public QWidget {
    Q_OBJECT
public:
    // `compact` leaves out the warning under the contextual mode; `centered` puts a heading above.
    CorrectionModePicker(UserDefaults &defaults, bool compact, bool centered, QWidget *parent = nullptr);

private:
    void refresh();

    UserDefaults &m_defaults;
    bool m_compact;
    SegmentedPicker *m_picker;
    QLabel *m_caption;
    QLabel *m_warning;
};

} // namespace qorvel
