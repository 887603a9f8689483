#include "ui/QorvelKeyboardFocusRing.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace qorvel {

namespace {
constexpr char kVisibleProperty[] = "qorvelKeyboardFocusVisible";
// The frame reaches half a stroke beyond the outline so the whole stroke is painted.
constexpr int kFrameMargin = QorvelKeyboardFocusRing::outset + QorvelKeyboardFocusRing::lineWidth / 2;
} // namespace

QorvelKeyboardFocusRing::QorvelKeyboardFocusRing(QWidget *target, qreal cornerRadius)
    : QFocusFrame(target->parentWidget()), m_target(target), m_cornerRadius(cornerRadius),
      m_isFocused(target->hasFocus())
{
    setObjectName(target->objectName().isEmpty() ? QStringLiteral("qorvelKeyboardFocusRing")
                                                 : target->objectName() + QStringLiteral("FocusRing"));
    setAttribute(Qt::WA_TranslucentBackground);
    target->installEventFilter(this);
    connect(target, &QObject::destroyed, this, &QObject::deleteLater);
    refresh();
}

bool QorvelKeyboardFocusRing::isRingVisible() const
{
    return m_target && m_isFocused && m_target->isVisible() && qorvelKeyboardFocusVisible(m_target);
}

QRectF QorvelKeyboardFocusRing::ringRect() const
{
    if (!m_target)
        return {};
    return QRectF(m_target->geometry()).adjusted(-outset, -outset, outset, outset);
}

void QorvelKeyboardFocusRing::place()
{
    if (!m_target)
        return;
    if (parentWidget() != m_target->parentWidget())
        setParent(m_target->parentWidget());
    setGeometry(m_target->geometry().adjusted(-kFrameMargin, -kFrameMargin, kFrameMargin, kFrameMargin));
    raise();
}

void QorvelKeyboardFocusRing::refresh()
{
    if (!m_target || !m_target->parentWidget()) {
        hide();
        return;
    }
    place();
    setVisible(isRingVisible());
    update();
}

bool QorvelKeyboardFocusRing::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_target)
        return false;
    switch (event->type()) {
    case QEvent::FocusIn:
        m_isFocused = true;
        refresh();
        break;
    case QEvent::FocusOut:
        m_isFocused = false;
        refresh();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
    case QEvent::ZOrderChange:
        refresh();
        break;
    default:
        break;
    }
    return false;
}

bool QorvelKeyboardFocusRing::event(QEvent *event)
{
    // QFocusFrame's own handling places it by the style's margins; this ring places itself.
    return QWidget::event(event);
}

void QorvelKeyboardFocusRing::paintEvent(QPaintEvent *)
{
    if (!isRingVisible())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::Active, QPalette::Highlight), lineWidth);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QRectF outline = QRectF(rect()).adjusted(lineWidth / 2.0, lineWidth / 2.0, -lineWidth / 2.0,
                                                   -lineWidth / 2.0);
    QPainterPath path;
    path.addRoundedRect(outline, m_cornerRadius, m_cornerRadius);
    painter.drawPath(path);
}

void setQorvelKeyboardFocusVisible(QWidget *root, bool visible)
{
    if (!root)
        return;
    root->setProperty(kVisibleProperty, visible);
    QWidget *window = root->window();
    for (QorvelKeyboardFocusRing *ring : window->findChildren<QorvelKeyboardFocusRing *>())
        ring->refresh();
}

bool qorvelKeyboardFocusVisible(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant mark = w->property(kVisibleProperty);
        if (mark.isValid())
            return mark.toBool();
    }
    return false;
}

QorvelKeyboardFocusRing *qorvelKeyboardFocusRing(QWidget *widget, qreal cornerRadius)
{
    if (!widget || widget->isWindow() || !widget->parentWidget())
        return nullptr;
    return new QorvelKeyboardFocusRing(widget, cornerRadius);
}

} // namespace qorvel
