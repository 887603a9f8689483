#include "platform/Announcer.h"
#include "platform/linux/LinuxAdapters.h"

#include <QAccessible>
#include <QAccessibleEvent>
#include <QApplication>
#include <QLabel>
#include <QPointer>

namespace qorvel {

namespace {
// Posts an accessibility alert on a label that holds the text: an alert carries no text of its own,
// so screen readers speak the name of the object it is posted on. Qt 6.4 has no announcement
// politeness, so every priority becomes the same alert.
class QtAccessibleAnnouncer final : public Announcer {
public:
    void announce(const QString &text, int priority) override
    {
        Q_UNUSED(priority);
        if (!qobject_cast<QApplication *>(QCoreApplication::instance()) || text.isEmpty())
            return;
        if (!m_label) {
            m_label = new QLabel; // lives as long as the application; never shown
            m_label->setObjectName(QStringLiteral("qorvelAnnouncement"));
            m_label->setTextFormat(Qt::PlainText);
            m_label->setAttribute(Qt::WA_DontShowOnScreen);
            QObject::connect(qApp, &QCoreApplication::aboutToQuit, m_label, &QObject::deleteLater);
        }
        m_label->setText(text);
        m_label->setAccessibleName(text);
        QAccessibleEvent event(m_label, QAccessible::Alert);
        QAccessible::updateAccessibility(&event);
    }

private:
    QPointer<QLabel> m_label;
};
} // namespace

std::unique_ptr<Announcer> makeQtAccessibleAnnouncer()
{
    return std::make_unique<QtAccessibleAnnouncer>();
}

} // namespace qorvel
