#pragma once

#include <QTimer>
#include <QWidget>

namespace qorvel {

// A small indeterminate progress indicator: an arc turning while it is shown.
class SplashActivityIndicator : public QWidget {
    Q_OBJECT
public:
    explicit SplashActivityIndicator(QWidget *parent = nullptr);
    QSize sizeHint() const override { return QSize(16, 16); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer m_timer;
    int m_angle = 0;
};

} // namespace qorvel
