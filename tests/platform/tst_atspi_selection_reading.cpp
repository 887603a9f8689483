// A selection as an application reports it, read in the characters its text is counted in: Chromium
// counts the ends of a selection twice past an astral character, and its caret right.
#include "platform/linux/AtspiFieldCalls.h"

#include <QTest>

using namespace qorvel;

Q_DECLARE_METATYPE(AXTextRange)
Q_DECLARE_METATYPE(std::optional<AXTextRange>)

class AtspiSelectionReadingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readAtTheCaret_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<AXTextRange>("reported");
        QTest::addColumn<qint64>("caret");
        QTest::addColumn<std::optional<AXTextRange>>("read");
        // 45 characters: a face (0), "teh" at 16-19 past a joined pair (12-14), "infront" at 31 past a
        // thumb with a skin tone (28-29).
        const QString emoji = QStringLiteral("\U0001F600 I beleive \U0001F469\u200D\U0001F4BB teh cat sat "
                                             "\U0001F44D\U0001F3FD infront of it.");
        const QString plain = QStringLiteral("I beleive teh cat sat infront of it.");
        QTest::newRow("no astral character: as reported")
            << plain << AXTextRange{10, 3} << qint64(4) << std::optional(AXTextRange{10, 3});
        QTest::newRow("the caret at an end: as reported")
            << emoji << AXTextRange{16, 3} << qint64(19) << std::optional(AXTextRange{16, 3});
        QTest::newRow("counted twice, caret at the end") << emoji << AXTextRange{14, 2} << qint64(19)
                                                         << std::optional(AXTextRange{16, 3});
        QTest::newRow("counted twice, caret at the start") << emoji << AXTextRange{3, 7} << qint64(4)
                                                           << std::optional(AXTextRange{4, 7});
        QTest::newRow("counted twice past every pair") << emoji << AXTextRange{28, 5} << qint64(38)
                                                       << std::optional(AXTextRange{31, 7});
        QTest::newRow("an end counted inside a pair: cannot be told")
            << emoji << AXTextRange{0, 0} << qint64(34) << std::optional<AXTextRange>();
        QTest::newRow("agrees with the caret in no count: as reported")
            << emoji << AXTextRange{20, 3} << qint64(2) << std::optional(AXTextRange{20, 3});
        QTest::newRow("no caret: as reported")
            << emoji << AXTextRange{14, 2} << qint64(-1) << std::optional(AXTextRange{14, 2});
    }
    void readAtTheCaret()
    {
        QFETCH(QString, text);
        QFETCH(AXTextRange, reported);
        QFETCH(qint64, caret);
        QFETCH(std::optional<AXTextRange>, read);
        QCOMPARE(AtspiCalls::selectionAtCaret(text, reported, caret), read);
    }
};

QTEST_GUILESS_MAIN(AtspiSelectionReadingTest)
#include "tst_atspi_selection_reading.moc"
