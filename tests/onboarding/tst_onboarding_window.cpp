#include "core/Preferences.h"
#include "onboarding/OnboardingWindowLayout.h"
#include "onboarding/QorvelOnboardingState.h"

#include <QTest>
#include <QWidget>

using namespace qorvel;

class OnboardingWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void layout_data()
    {
        QTest::addColumn<bool>("hasScreen");
        QTest::addColumn<QRect>("visibleFrame");
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QSize>("minimum");
        QTest::newRow("no screen") << false << QRect() << QRect(0, 0, 780, 620) << QSize(640, 480);
        QTest::newRow("large screen") << true << QRect(0, 0, 1920, 1080) << QRect(570, 230, 780, 620)
                                      << QSize(640, 480);
        QTest::newRow("offset screen") << true << QRect(1920, 24, 1280, 776) << QRect(2170, 102, 780, 620)
                                       << QSize(640, 480);
        QTest::newRow("exact fit") << true << QRect(0, 0, 804, 644) << QRect(12, 12, 780, 620) << QSize(640, 480);
        QTest::newRow("compact screen") << true << QRect(0, 0, 700, 500) << QRect(12, 12, 676, 476) << QSize(640, 476);
        QTest::newRow("small screen") << true << QRect(0, 0, 624, 424) << QRect(12, 12, 600, 400) << QSize(600, 400);
        QTest::newRow("degenerate screen") << true << QRect(0, 0, 10, 10) << QRect(5, 5, 1, 1) << QSize(1, 1);
    }
    void layout()
    {
        QFETCH(bool, hasScreen);
        QFETCH(QRect, visibleFrame);
        QFETCH(QRect, frame);
        QFETCH(QSize, minimum);
        const std::optional<QRect> screen = hasScreen ? std::optional<QRect>(visibleFrame) : std::nullopt;
        const auto geometry = OnboardingWindowLayout::geometry(screen);
        QCOMPARE(geometry.frame, frame);
        QCOMPARE(geometry.minimumSize, minimum);

        QWidget window;
        OnboardingWindowLayout::apply(&window, screen);
        QCOMPARE(window.minimumSize(), minimum);
        QCOMPARE(window.size(), frame.size());
    }

    void completion_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("completed");
        QTest::newRow("absent") << QVariant() << false;
        QTest::newRow("zero") << QVariant(0) << false;
        QTest::newRow("one") << QVariant(1) << true;
        QTest::newRow("later version") << QVariant(3) << true;
        QTest::newRow("not an integer") << QVariant(QStringLiteral("1")) << false;
    }
    void completion()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, completed);
        UserDefaults defaults;
        if (stored.typeId() == QMetaType::Int)
            defaults.setInteger(QString(Preferences::onboardingCompletedVersion.key), stored.toInt());
        else if (stored.isValid())
            defaults.setString(QString(Preferences::onboardingCompletedVersion.key), stored.toString());
        QCOMPARE(QorvelOnboardingState::isCompleted(defaults), completed);
        QorvelOnboardingState::markCompleted(defaults);
        QCOMPARE(defaults.integer(QString(Preferences::onboardingCompletedVersion.key)), std::optional<qint64>(1));
    }
};

QTEST_MAIN(OnboardingWindowTest)
#include "tst_onboarding_window.moc"
