#pragma once

#include <QWidget>

namespace qorvel {

// The borderless window that carries one toast: it floats above other windows, never takes the
// keyboard focus or activates the application, and is transparent around the toast's shape.
class CorrectionToastPanel : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of `content`. A panel that does not accept the mouse lets clicks pass through.
    CorrectionToastPanel(QWidget *content, bool acceptsMouse);

    QWidget *content() const { return m_content; }

private:
    QWidget *m_content;
};

} // namespace qorvel
