#include "shell/EarlySplashWindow.h"

#include "foundation/QorvelAppEnvironment.h"
#include "ui/NonActivatingPanel.h"

#include <QMouseEvent>
#include <QVBoxLayout>

namespace qorvel {

EarlySplashWindow::EarlySplashWindow(QWidget *content)
    : QWidget(nullptr)
{
    makeNonActivatingPanel(this);
    setObjectName(QStringLiteral("earlySplashWindow"));
    setWindowTitle(QorvelAppEnvironment::displayName());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The content follows the window, never the other way round, so a small screen can shrink it.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->addWidget(content);
}

void EarlySplashWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    QWidget::mousePressEvent(event);
}

void EarlySplashWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton)
        move(event->globalPosition().toPoint() - m_dragOffset);
    QWidget::mouseMoveEvent(event);
}

} // namespace qorvel
