#pragma once

#include <QFocusFrame>
#include <QPointer>

namespace qorvel {

// A 2-point accent ring drawn 3 points outside a control while the control has keyboard focus and
// keyboard focus is marked visible for its part of the window. A QFocusFrame placed by hand: it
// takes no clicks and stays out of the accessibility tree, like the style's own focus frames.
class QorvelKeyboardFocusRing : public QFocusFrame {
    Q_OBJECT
public:
    static constexpr int lineWidth = 2;
    static constexpr int outset = 3; // from the control's edge to the middle of the stroke

    QorvelKeyboardFocusRing(QWidget *target, qreal cornerRadius);

    QWidget *target() const { return m_target; }
    qreal cornerRadius() const { return m_cornerRadius; }
    bool isFocused() const { return m_isFocused; }
    // Both the control's focus and the visibility mark of its part of the window.
    bool isRingVisible() const;
    // The stroked outline, in the coordinates of the control's parent.
    QRectF ringRect() const;

    // Re-reads focus visibility and placement.
    void refresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void place();

    QPointer<QWidget> m_target;
    qreal m_cornerRadius;
    bool m_isFocused = false;
};

// Marks keyboard focus visible for `root` and everything inside it, until a widget further in sets
// its own mark. Rings stay invisible until some widget sets this (a window does while the user moves
// with Tab).
void setQorvelKeyboardFocusVisible(QWidget *root, bool visible);
// The mark of the nearest widget from `widget` outwards that has one; false when none has.
bool qorvelKeyboardFocusVisible(const QWidget *widget);

// Puts a focus ring around `widget` (a child widget; a window has no outside to draw on). Returns the
// ring, owned by the widget's parent and removed with the widget.
QorvelKeyboardFocusRing *qorvelKeyboardFocusRing(QWidget *widget, qreal cornerRadius);

} // namespace qorvel
