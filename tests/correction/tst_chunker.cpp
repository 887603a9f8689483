#include "correction/pipeline/CorrectionChunker.h"

#include <QTest>
#include <QTextBoundaryFinder>

using namespace qorvel;
using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kLimit = 9000;

QString repeated(const QString &unit, qsizetype units)
{
    QString text;
    while (text.size() + unit.size() <= units)
        text += unit;
    return text;
}

bool isBreakCharacter(const QString &chunk)
{
    const QChar last = chunk.back();
    return last.isSpace() || QStringView(u".!?;,:").contains(last);
}

} // namespace

class ChunkerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Joining the chunks gives the text back; no chunk is empty or over the limit, and no chunk
    // boundary falls inside a character.
    void roundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("only whitespace") << u"  \n\t \r\n"_s;
        QTest::newRow("exactly the limit") << QString(kLimit, u'a');
        QTest::newRow("9001-unit word") << QString(kLimit + 1, u'a');
        QTest::newRow("short lines") << repeated(u"The quick brown fox.\n"_s, 12000);
        QTest::newRow("one line of words") << repeated(u"word, other; more: end. "_s, 20000);
        QTest::newRow("CRLF line ends") << repeated(u"Line with words\r\n"_s, 25000);
        QTest::newRow("emoji ZWJ sequences, no spaces")
            << repeated(u"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"_s, 25000);
        QTest::newRow("combining marks, no spaces") << repeated(u"e\u0301\u0323"_s, 20000);
        QTest::newRow("no spaces at all") << QString(30001, u'x');
        QTest::newRow("flags straddling the limit") << u"a"_s + repeated(u"\U0001F1EB\U0001F1F7"_s, 20000);
        QTest::newRow("blank lines and trailing line feed") << repeated(u"\n\n\nx"_s, 19999) + u"\n"_s;
        QTest::newRow("mixed long and short lines")
            << u"short\n"_s + QString(15000, u'y') + u"\nshort again\n"_s + repeated(u"a b "_s, 10000);
    }

    void roundTrip()
    {
        QFETCH(QString, text);
        const QStringList chunks = CorrectionChunker(kLimit).chunks(text);
        QVERIFY(!chunks.isEmpty());
        QCOMPARE(chunks.join(QString()), text);
        if (text.size() <= kLimit)
            QCOMPARE(chunks.size(), 1);

        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
        qsizetype offset = 0;
        for (const QString &chunk : chunks) {
            QVERIFY(chunk.size() <= kLimit);
            if (text.size() > 0)
                QVERIFY(!chunk.isEmpty());
            graphemes.setPosition(offset);
            if (!text.isEmpty())
                QVERIFY2(graphemes.isAtBoundary(), qPrintable(u"cut inside a character at %1"_s.arg(offset)));
            offset += chunk.size();
        }
    }

    // Where the cuts fall, on a small limit so the expected chunks can be read.
    void cuts_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("within the limit") << 10 << u"abc def gh"_s << QStringList{u"abc def gh"_s};
        QTest::newRow("lines packed greedily")
            << 10 << u"12345\n6789\nab"_s << QStringList{u"12345\n"_s, u"6789\nab"_s};
        QTest::newRow("after the last space that fits")
            << 10 << u"aaaa bbbb cccc"_s << QStringList{u"aaaa bbbb "_s, u"cccc"_s};
        QTest::newRow("after punctuation") << 8 << u"one,two.three"_s << QStringList{u"one,two."_s, u"three"_s};
        QTest::newRow("hard cut without a break")
            << 10 << u"abcdefghijXYZ"_s << QStringList{u"abcdefghij"_s, u"XYZ"_s};
        QTest::newRow("a piece of exactly the limit stands alone")
            << 10 << u"ab\nabcdefghij\ncd"_s << QStringList{u"ab\n"_s, u"abcdefghij"_s, u"\ncd"_s};
        QTest::newRow("CRLF is one whitespace character")
            << 8 << u"abc\r\ndef\r\ngh"_s << QStringList{u"abc\r\n"_s, u"def\r\ngh"_s};
        QTest::newRow("non-BMP character moves whole")
            << 5 << u"abcd\U0001F600b"_s << QStringList{u"abcd"_s, u"\U0001F600b"_s};
        QTest::newRow("combining sequence moves whole")
            << 5 << u"abcde\u0301f"_s << QStringList{u"abcd"_s, u"e\u0301f"_s};
        QTest::newRow("punctuation with a mark is no break")
            << 6 << u"ab.\u0301cdef"_s << QStringList{u"ab.\u0301cd"_s, u"ef"_s};
        QTest::newRow("ideographic space breaks")
            << 6 << u"ab\u3000cdefg"_s << QStringList{u"ab\u3000"_s, u"cdefg"_s};
    }

    void cuts()
    {
        QFETCH(int, limit);
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QCOMPARE(CorrectionChunker(limit).chunks(text), expected);
    }

    void documentedSizes()
    {
        const CorrectionChunker chunker(kLimit);

        const QStringList letters = chunker.chunks(QString(10000, u'a'));
        QCOMPARE(letters.size(), 2);
        QCOMPARE(letters.first().size(), kLimit);

        // 12,000 units of short lines: the first chunk ends at the last line end that fits.
        const QString line = u"A short line of text.\n"_s; // 22 units
        const QStringList lines = chunker.chunks(repeated(line, 12000));
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.first().size(), (kLimit / line.size()) * line.size());
        QVERIFY(lines.first().endsWith(u'\n'));

        // One 20,000-unit line of words: every piece but the last ends after a break character.
        const QStringList words = chunker.chunks(repeated(u"alpha beta,gamma;delta "_s, 20000));
        QVERIFY(words.size() >= 3);
        for (qsizetype i = 0; i + 1 < words.size(); ++i) {
            QVERIFY(words.at(i).size() <= kLimit);
            QVERIFY(isBreakCharacter(words.at(i)));
        }
    }

    void refusesOverlongCharacter_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("text");
        QTest::newRow("one base, 9000 marks") << int(kLimit) << u"a"_s + QString(kLimit, QChar(0x0301));
        QTest::newRow("within a long line") << 10 << u"some words "_s + u"e"_s + QString(10, QChar(0x0301));
        QTest::newRow("on a later line") << 10 << u"ok\nfine\n"_s + u"x"_s + QString(12, QChar(0x0308));
    }

    void refusesOverlongCharacter()
    {
        QFETCH(int, limit);
        QFETCH(QString, text);
        QVERIFY_THROWS_EXCEPTION(CorrectionChunkingError, CorrectionChunker(limit).chunks(text));
    }
};

QTEST_GUILESS_MAIN(ChunkerTest)
#include "tst_chunker.moc"
