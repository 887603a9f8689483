#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

namespace qorvel {

// Three dots that hop one after another while a correction runs; still, and fading from left to
// right, under reduced motion.
class CorrectionBouncingDots : public QWidget {
    Q_OBJECT
public:
    explicit CorrectionBouncingDots(bool reduceMotion, QWidget *parent = nullptr);

    // How far dot `index` is lifted, in points, at `seconds` on any steady timeline.
    static double lift(double seconds, int index);
    // The opacity of dot `index` when the dots stand still.
    static double restingOpacity(int index) { return 0.45 + 0.2 * index; }

    bool isAnimating() const { return m_timer.isActive(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    bool m_reduceMotion;
    QTimer m_timer;
    QElapsedTimer m_elapsed;
};

} // namespace qorvel
