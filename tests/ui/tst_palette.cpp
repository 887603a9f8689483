#include "ui/QorvelPalette.h"

#include <QTest>

using namespace qorvel;

// Status tones as text: readable on the light settings window and on the dark onboarding window.
class PaletteTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tonesReadAsText_data()
    {
        QTest::addColumn<QColor>("tone");
        QTest::addColumn<QColor>("ground");
        QTest::addColumn<bool>("keptAsIs");
        const QColor light(239, 239, 239), white(Qt::white), dark(28, 28, 32);
        QTest::newRow("orange on a light window") << QorvelPalette::orange() << light << false;
        QTest::newRow("green on white") << QorvelPalette::green() << white << false;
        QTest::newRow("red on a light window") << QorvelPalette::red() << light << false;
        QTest::newRow("orange on the dark window") << QorvelPalette::orange() << dark << true;
        QTest::newRow("green on the dark window") << QorvelPalette::green() << dark << true;
        QTest::newRow("dark red on the dark window") << QColor(150, 20, 20) << dark << false;
    }
    void tonesReadAsText()
    {
        QFETCH(QColor, tone);
        QFETCH(QColor, ground);
        QFETCH(bool, keptAsIs);
        const QColor text = QorvelPalette::readableOn(tone, ground);
        QVERIFY2(QorvelPalette::contrast(text, ground) >= 4.5, qPrintable(text.name()));
        QCOMPARE(text == tone, keptAsIs);
        // Still the same tone: its hue moves little while it darkens or lightens.
        if (!keptAsIs)
            QVERIFY(qAbs(text.hsvHue() - tone.hsvHue()) <= 8);
    }

    void contrastIsSymmetricAndBounded()
    {
        QCOMPARE(QorvelPalette::contrast(Qt::black, Qt::white), 21.0);
        QCOMPARE(QorvelPalette::contrast(Qt::white, Qt::black), 21.0);
        QCOMPARE(QorvelPalette::contrast(QColor(90, 90, 90), QColor(90, 90, 90)), 1.0);
    }
};

QTEST_MAIN(PaletteTest)
#include "tst_palette.moc"
