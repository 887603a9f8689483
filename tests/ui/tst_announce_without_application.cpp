#include "ui/QorvelAccessibility.h"
#include "FakeAnnouncer.h"

#include <QCoreApplication>
#include <QTest>

using namespace qorvel;

// Runs without an application object, as early start-up code would.
class AnnounceWithoutApplicationTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void announcesNothingBeforeTheApplicationExists()
    {
        QVERIFY(!QCoreApplication::instance());
        test::FakeAnnouncer announcer;
        QorvelAccessibility::announce(QStringLiteral("Correction failed."), AnnouncementPriority::high, announcer);
        QVERIFY(announcer.announcements.isEmpty());
    }
};

QTEST_APPLESS_MAIN(AnnounceWithoutApplicationTest)
#include "tst_announce_without_application.moc"
