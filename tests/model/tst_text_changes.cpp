#include "model/TextChanges.h"

#include <QTest>
#include <QTextBoundaryFinder>

using namespace qorvel;
using namespace Qt::StringLiterals;

namespace {

// "from-to>with@withFrom" for each change, so that a table reads as the texts do.
QString described(const QList<TextChange> &changes)
{
    QStringList parts;
    for (const TextChange &change : changes)
        parts << u"%1-%2>%3@%4"_s.arg(change.from).arg(change.to).arg(change.with).arg(change.withFrom);
    return parts.join(u" | "_s);
}

// What every list of changes must be: in order, apart, never empty on both sides, each `with` where
// it stands in the corrected text, and together the whole difference.
void verifyChanges(const QList<TextChange> &changes, const QString &original, const QString &corrected)
{
    QString rebuilt;
    qsizetype at = 0;
    for (const TextChange &change : changes) {
        QVERIFY2(change.from >= at && change.to >= change.from, qPrintable(described(changes)));
        QVERIFY2(change.from < change.to || !change.with.isEmpty(), qPrintable(described(changes)));
        QCOMPARE(corrected.mid(change.withFrom, change.with.size()), change.with);
        rebuilt += original.mid(at, change.from - at);
        QCOMPARE(rebuilt.size(), change.withFrom);
        rebuilt += change.with;
        at = change.to;
    }
    rebuilt += original.mid(at);
    QCOMPARE(rebuilt, corrected);
}

bool isGraphemeBoundary(const QString &text, qsizetype at)
{
    if (at <= 0 || at >= text.size())
        return true;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(at);
    return finder.isAtBoundary();
}

// Forty paragraphs of fifteen words, with a slip in the first and in the last.
std::pair<QString, QString> longField()
{
    QStringList original, corrected;
    for (int i = 0; i < 40; ++i) {
        const QString paragraph = u"Paragraph %1 has some words in it to make a long field of text here."_s.arg(i);
        original << paragraph;
        corrected << paragraph;
    }
    original.first().replace(u"some"_s, u"soem"_s);
    original.last().replace(u"field"_s, u"feild"_s);
    return {original.join(u"\n\n"_s), corrected.join(u"\n\n"_s)};
}

} // namespace

class TextChangesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void changes_data()
    {
        QTest::addColumn<QString>("original");
        QTest::addColumn<QString>("corrected");
        QTest::addColumn<QString>("between");
        QTest::addColumn<QString>("narrowed");

        QTest::newRow("identical") << u"the cat sat"_s << u"the cat sat"_s << QString() << QString();
        QTest::newRow("misspelt word") << u"teh cat"_s << u"the cat"_s << u"0-3>the@0"_s << u"1-3>he@1"_s;
        QTest::newRow("word inserted at the start")
            << u"cat sat"_s << u"the cat sat"_s << u"0-0>the @0"_s << u"0-1>the c@0"_s;
        QTest::newRow("comma inserted") << u"Hello world"_s << u"Hello, world"_s << u"5-5>,@5"_s << u"4-5>o,@4"_s;
        QTest::newRow("letter added at the end") << u"two cat"_s << u"two cats"_s << u"4-7>cats@4"_s
                                                 << u"6-7>ts@6"_s;
        QTest::newRow("doubled word taken out")
            << u"the the cat"_s << u"the cat"_s << u"4-8>@4"_s << u"3-9> c@3"_s;
        QTest::newRow("word taken out at the end") << u"stop here now"_s << u"stop here"_s << u"9-13>@9"_s
                                                   << u"8-13>e@8"_s;
        QTest::newRow("capital at a sentence start")
            << u"it works. it fails."_s << u"It works. It fails."_s << u"0-2>It@0 | 10-12>It@10"_s
            << u"0-1>I@0 | 10-11>I@10"_s;
        QTest::newRow("runs of spaces collapsed")
            << u"a  b   c"_s << u"a b c"_s << u"1-3> @1 | 4-7> @3"_s << u"1-4> b@1 | 4-8> c@3"_s;
        QTest::newRow("Cyrillic") << u"Превет, как дила?"_s << u"Привет, как дела?"_s
                                  << u"0-6>Привет@0 | 12-16>дела@12"_s << u"2-3>и@2 | 13-14>е@13"_s;
        // कि and की are one letter each with its vowel sign: the vowel sign alone never changes.
        QTest::newRow("Devanagari vowel signs") << u"किताब पढ़ो"_s << u"कीताब पढ़ो"_s << u"0-5>कीताब@0"_s
                                               << u"0-2>की@0"_s;
        // क्षा and क्ता are conjuncts with their vowel sign: the consonant after the virama does not change
        // alone.
        QTest::newRow("Devanagari conjunct") << u"रक्षा करो"_s << u"रक्ता करो"_s << u"0-5>रक्ता@0"_s
                                            << u"1-5>क्ता@1"_s;
        QTest::newRow("emoji of one surrogate pair")
            << u"I love 😀 it"_s << u"I love 😃 it"_s << u"7-9>😃@7"_s << u"7-9>😃@7"_s;
        QTest::newRow("emoji joined by a zero-width joiner")
            << u"we 👨‍👩 go"_s << u"we 👨‍👧 go"_s << u"3-8>👨‍👧@3"_s << u"3-8>👨‍👧@3"_s;
        QTest::newRow("combining accent added")
            << u"a resume here"_s << u"a re\u0301sume\u0301 here"_s << u"2-8>re\u0301sume\u0301@2"_s
            << u"3-8>e\u0301sume\u0301@3"_s;
        QTest::newRow("accent precomposed") << u"cafe\u0301"_s << u"café"_s << u"0-5>café@0"_s << u"3-5>é@3"_s;
        QTest::newRow("everything replaced") << u"abc"_s << u"xyz"_s << u"0-3>xyz@0"_s << u"0-3>xyz@0"_s;
        QTest::newRow("all taken out") << u"abc"_s << QString() << u"0-3>@0"_s << u"0-3>@0"_s;
        QTest::newRow("all new") << QString() << u"abc"_s << u"0-0>abc@0"_s << u"0-0>abc@0"_s;
        const auto [longOriginal, longCorrected] = longField();
        QTest::newRow("forty paragraphs, a slip in the first and in the last")
            << longOriginal << longCorrected << u"16-20>some@16 | 2769-2774>field@2769"_s
            << u"18-20>me@18 | 2770-2772>ie@2770"_s;
    }

    void changes()
    {
        QFETCH(QString, original);
        QFETCH(QString, corrected);
        QFETCH(QString, between);
        QFETCH(QString, narrowed);
        const QList<TextChange> tokens = TextChanges::between(original, corrected);
        QCOMPARE(described(tokens), between);
        verifyChanges(tokens, original, corrected);
        const QList<TextChange> characters = TextChanges::narrowed(original, corrected);
        QCOMPARE(described(characters), narrowed);
        verifyChanges(characters, original, corrected);
        for (const TextChange &change : characters) {
            QVERIFY(isGraphemeBoundary(original, change.from) && isGraphemeBoundary(original, change.to));
            QVERIFY(isGraphemeBoundary(corrected, change.withFrom)
                    && isGraphemeBoundary(corrected, change.withFrom + change.with.size()));
            QVERIFY2(!change.with.isEmpty() || corrected.isEmpty(), qPrintable(described(characters)));
        }
    }

    // A book's length with two slips far apart, and two unrelated texts: both compared whole, in time
    // and memory in proportion to the text (a table of every token against every other would not fit).
    void scalesWithTheDifference()
    {
        QStringList words;
        for (int i = 0; i < 40000; ++i)
            words << u"word%1"_s.arg(i % 997);
        const QString original = words.join(u' ');
        words[3] = u"changed"_s;
        words[39990] = u"also"_s;
        const QString corrected = words.join(u' ');
        const QList<TextChange> changes = TextChanges::between(original, corrected);
        QCOMPARE(changes.size(), 2);
        verifyChanges(changes, original, corrected);

        QStringList other;
        for (int i = 0; i < 500; ++i)
            other << u"other%1"_s.arg(i % 101);
        const QString unrelated = other.join(u' ');
        const QString some = original.left(4000);
        verifyChanges(TextChanges::between(some, unrelated), some, unrelated);
    }

    // Twenty thousand words of which nearly every other one changes: past its bound, the comparison
    // leaves what is left as changed as a whole, and the changes still make the correction.
    void boundedWhereNearlyEverythingChanges()
    {
        QStringList words;
        QStringList changed;
        for (int i = 0; i < 20000; ++i) {
            words << u"word%1"_s.arg(i);
            changed << (i % 50 == 0 ? u"word%1"_s.arg(i) : u"other%1"_s.arg(i));
        }
        const QString original = words.join(u' ');
        const QString corrected = changed.join(u' ');
        const QList<TextChange> changes = TextChanges::narrowed(original, corrected);
        QVERIFY(!changes.isEmpty());
        verifyChanges(changes, original, corrected);
    }
};

QTEST_APPLESS_MAIN(TextChangesTest)
#include "tst_text_changes.moc"
