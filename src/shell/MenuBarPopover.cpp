#include "shell/MenuBarPopover.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace qorvel {

MenuBarPopover::MenuBarPopover(QObject *parent)
    : TransientPopover(parent), m_window(std::make_unique<QWidget>(nullptr, Qt::Popup | Qt::FramelessWindowHint))
{
    m_window->setObjectName(QStringLiteral("menuBarPopover"));
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_window->installEventFilter(this);
}

MenuBarPopover::~MenuBarPopover()
{
    m_window->removeEventFilter(this);
}

void MenuBarPopover::setContent(QWidget *content)
{
    if (m_content)
        m_content->deleteLater();
    m_content = content;
    m_window->layout()->addWidget(content);
}

bool MenuBarPopover::isShown() const
{
    return m_window->isVisible();
}

void MenuBarPopover::close()
{
    if (m_window->isVisible())
        m_window->close();
}

void MenuBarPopover::present(const QRect &anchor)
{
    m_window->adjustSize();
    const QSize size = m_window->sizeHint().expandedTo(m_window->minimumSizeHint());
    const QPoint reference = anchor.isValid() && !anchor.isEmpty() ? anchor.center() : QCursor::pos();
    QScreen *screen = QGuiApplication::screenAt(reference);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    const QRect button = anchor.isValid() && !anchor.isEmpty() ? anchor : QRect(reference, QSize(1, 1));
    m_window->move(placement(size, button, available));
    m_closingReported = false;
    m_window->show();
    m_window->raise();
    QPointer<QWidget> window = m_window.get();
    QTimer::singleShot(0, m_window.get(), [window] {
        if (window && window->focusWidget())
            window->focusWidget()->clearFocus();
    });
}

QPoint MenuBarPopover::placement(const QSize &size, const QRect &anchor, const QRect &available)
{
    int x = anchor.x() + (anchor.width() - size.width()) / 2;
    int y = anchor.bottom() + 1;
    if (available.isValid()) {
        if (y + size.height() > available.bottom() + 1 && anchor.top() - size.height() >= available.top())
            y = anchor.top() - size.height();
        x = std::clamp(x, available.left(), std::max(available.left(), available.right() + 1 - size.width()));
        y = std::clamp(y, available.top(), std::max(available.top(), available.bottom() + 1 - size.height()));
    }
    return {x, y};
}

bool MenuBarPopover::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window.get() && event->type() == QEvent::Hide && !m_closingReported) {
        m_closingReported = true;
        Q_EMIT willClose();
        // The end of the close is reported once the window system has taken the popup down.
        QTimer::singleShot(0, this, [this] { Q_EMIT didClose(); });
    }
    return false;
}

} // namespace qorvel
