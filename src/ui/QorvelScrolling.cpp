#include "ui/QorvelScrolling.h"

#include <QCoreApplication>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>

namespace qorvel {

void revealInScrollArea(QWidget *widget)
{
    QTimer::singleShot(0, widget, [widget = QPointer<QWidget>(widget)] {
        if (!widget)
            return;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        for (QWidget *holder = widget->parentWidget(); holder; holder = holder->parentWidget()) {
            if (auto *area = qobject_cast<QScrollArea *>(holder)) {
                area->ensureWidgetVisible(widget, 0, 24);
                return;
            }
        }
    });
}

} // namespace qorvel
