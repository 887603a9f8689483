#include "ui/QorvelAccessibility.h"

#include <QAccessible>
#include <QAccessibleEvent>
#include <QApplication>
#include <QTest>

using namespace qorvel;

namespace {
struct Posted {
    QAccessible::Event type;
    QString name;
};
QList<Posted> posted;
void recordUpdate(QAccessibleEvent *event)
{
    QAccessibleInterface *iface = event->accessibleInterface();
    posted.append({event->type(), iface ? iface->text(QAccessible::Name) : QString()});
}
} // namespace

// The Qt adapter on a real display (the offscreen platform has no accessibility bridge): an alert
// whose object carries the spoken text.
class AnnouncerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void announcementIsAnAlertNamedAfterTheText()
    {
        QTRY_VERIFY(QAccessible::isActive()); // the bridge is up, as when a screen reader listens
        QAccessible::installUpdateHandler(recordUpdate);
        QorvelAccessibility::announce(QStringLiteral("Correction failed. Check your connection."),
                                      AnnouncementPriority::high, Announcer::system());
        QorvelAccessibility::announce(QStringLiteral("Correction complete"), AnnouncementPriority::medium,
                                      Announcer::system());
        QAccessible::installUpdateHandler(nullptr);

        QList<Posted> alerts;
        for (const Posted &p : posted)
            if (p.type == QAccessible::Alert)
                alerts.append(p);
        QCOMPARE(alerts.size(), 2);
        QCOMPARE(alerts[0].name, QStringLiteral("Correction failed. Check your connection."));
        QCOMPARE(alerts[1].name, QStringLiteral("Correction complete"));
        // Nothing of it appears on screen.
        for (QWidget *w : QApplication::topLevelWidgets())
            QVERIFY(!w->isVisible() || w->testAttribute(Qt::WA_DontShowOnScreen));
    }
};

int main(int argc, char **argv)
{
    // Qt exposes itself on the accessibility bus only when asked; this session's switch is off.
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QApplication app(argc, argv);
    AnnouncerTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_announcer.moc"
