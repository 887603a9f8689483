#pragma once

#include <QPoint>
#include <QWidget>

namespace qorvel {

// The splash's floating, borderless panel. It never takes keyboard focus; it can be moved by
// dragging its background.
class EarlySplashWindow : public QWidget {
    Q_OBJECT
public:
    explicit EarlySplashWindow(QWidget *content);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QPoint m_dragOffset;
};

} // namespace qorvel
